/*
 * Wraps libzip handles in owning objects, so that archives and entries close themselves. An
 * archive is opened from memory or from a path, open_entry looks up and vets one entry, and
 * read_all drains it under a size limit. An entry reads through its archive, so the archive must
 * stay open until the read is over. Opening reports failure as an empty optional; only read_all
 * distinguishes causes.
 */
#include "support/zip_archive.h"

#include <zip.h>

#include <algorithm>

namespace tavrin {

void ZipEntry::Close::operator()(zip_file* f) const { zip_fclose(f); }
// zip_discard closes without writing anything back, which suits an archive opened read-only.
void ZipArchive::Discard::operator()(zip* z) const { zip_discard(z); }

std::optional<ZipArchive> ZipArchive::from_bytes(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which stays the caller's.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!src) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!z) {
    // libzip takes over the source only when opening succeeds, so it is released here on failure.
    zip_source_free(src);
    return std::nullopt;
  }
  return ZipArchive(z);
}

std::optional<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!z) return std::nullopt;
  return ZipArchive(z);
}

std::optional<ZipEntry> ZipArchive::open_entry(std::string_view name) {
  // libzip needs a null-terminated name, which a string_view does not promise.
  const std::string n(name);
  const zip_int64_t index = zip_name_locate(zip_.get(), n.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0)
    return std::nullopt;
  // Only the two methods every jar tool writes; libzip would read others too.
  if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
      (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
    return std::nullopt;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    return std::nullopt;
  zip_file_t* f = zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0);
  if (!f) return std::nullopt;
  std::optional<std::uint64_t> size;
  // Without a declared size, only the running count in read_all enforces the limit.
  if (st.valid & ZIP_STAT_SIZE) size = st.size;
  return ZipEntry(f, size);
}

std::vector<std::string> ZipArchive::names() const {
  std::vector<std::string> out;
  const zip_int64_t count = zip_get_num_entries(zip_.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const char* n = zip_get_name(zip_.get(), static_cast<zip_uint64_t>(i), 0))
      out.emplace_back(n);
  }
  return out;
}

Result<std::string, ZipReadError> ZipEntry::read_all(std::size_t max_bytes) {
  if (size_ && *size_ > max_bytes) return fail(ZipReadError::TooLarge);
  std::string out;
  // The declared size has passed the limit check, so it cannot make this reserve more than
  // max_bytes.
  out.reserve(static_cast<std::size_t>(size_.value_or(0)));
  char buf[65536];
  // Read to the end even past the declared size: libzip checks the CRC-32 there.
  for (;;) {
    const zip_int64_t n = zip_fread(file_.get(), buf, sizeof buf);
    if (n < 0) return fail(ZipReadError::Damaged);
    if (n == 0) break;
    // Catches an entry that holds more than it declares, before the excess is appended.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return fail(ZipReadError::TooLarge);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace tavrin
