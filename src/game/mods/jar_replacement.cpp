/*
 * Carries a jar replacement across a crash by means of a note file beside the jars. An update
 * claims the new name, writes the note, brings in the new jar, removes the old one and then drops
 * the note. finish_replacements later scans the folder, and for each unclaimed note checks the new
 * jar by size and digest before it removes the old one. The set of claimed note paths, guarded by
 * one mutex, keeps that scan away from the updates still running in this process.
 */
#include "game/mods/jar_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>
#include <vector>

#include "game/mods/mod_file_name.h"
#include "support/crypto.h"
#include "support/file_io.h"
#include "support/unique_fd.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoteSuffix = ".replacing";
// begin_replacement's temporary, which a crash can leave.
constexpr std::string_view kTemporarySuffix = ".tmp";
// A note holds one file name of at most 200 bytes, a size and a digest.
constexpr std::size_t kMaxNoteBytes = 1024;
constexpr std::size_t kDigestChars = 128;
// The largest 64-bit size, 18446744073709551615, has 20 digits, so formatting a size into a buffer
// of this length cannot fail. A full note is then at most 200 + 1 + 20 + 1 + 128 + 1 = 351 bytes.
constexpr std::size_t kMaxSizeDigits = 20;

// The note's text; nothing when it is no regular file or longer than a note. Opened without
// blocking, so that a pipe in its place holds nothing up.
std::optional<std::string> read_note(const fs::path& note) {
  UniqueFd fd(::open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  // One byte more than a note may have: reading 1025 bytes shows that the file is too long,
  // without reading the rest of it.
  char buf[kMaxNoteBytes + 1];
  while (text.size() <= kMaxNoteBytes) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf - text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  if (text.size() > kMaxNoteBytes) return std::nullopt;
  return text;
}

// Capitals are refused because the digest is later compared as text, not as bytes.
bool lower_hex(std::string_view s) {
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Only "proven" lets the old jar be removed. "unknown" means that the file could not be examined,
// which leaves the note for another try.
enum class NewJarState { absent, proven, other, unknown };

// Whether the new jar is there and is the file its update downloaded: a regular file (no link
// to some other jar) of the recorded size and digest.
NewJarState new_jar_state(const fs::path& path, const std::optional<NewJar>& expected) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd) {
    if (errno == ENOENT) return NewJarState::absent;
    // O_NOFOLLOW makes a link in the last place fail with ELOOP, which is a definite answer; other
    // errors, such as a refused permission, settle nothing.
    return errno == ELOOP ? NewJarState::other : NewJarState::unknown;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return NewJarState::unknown;
  // The test of `expected` comes before its size is used. A differing size also settles the matter
  // without hashing the whole jar.
  if (!S_ISREG(st.st_mode) || !expected || static_cast<std::uint64_t>(st.st_size) != expected->size)
    return NewJarState::other;
  crypto::Hasher hasher(crypto::Hasher::Algorithm::Sha512);
  std::uint64_t total = 0;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return NewJarState::unknown;
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > expected->size) return NewJarState::other;  // grew since: not the download
    hasher.update({buf, static_cast<std::size_t>(n)});
  }
  const bool same = total == expected->size && crypto::hex(hasher.finish()) == expected->sha512;
  return same ? NewJarState::proven : NewJarState::other;
}

void finish_note(const fs::path& folder, const std::string& new_name, const fs::path& note,
                 const ListSettle& settle) {
  // The note may have gone since the folder was listed. It then reads as nothing, and unlinking it
  // again does no harm.
  const auto text = read_note(note);
  const auto parsed = text ? parse_replacement_note(*text) : std::nullopt;
  if (!parsed || !valid_mod_file_name(parsed->old_name) || parsed->old_name == new_name) {
    ::unlink(note.c_str());
    return;
  }
  const NewJarState state = new_jar_state(folder / new_name, parsed->new_jar);
  if (state == NewJarState::unknown) return;  // the next time may tell
  if (state == NewJarState::other) {
    // Some other file under the new name (the player's own, or a link): no jar of this note.
    ::unlink(note.c_str());
    return;
  }
  // Only "absent" and "proven" get this far. With "absent" the old jar is left alone and the list
  // is told that nothing was replaced.
  const bool replaced = state == NewJarState::proven;
  // The new jar arrived: the old one was about to go.
  if (replaced && !remove_replaced_jar(folder, parsed->old_name, new_name)) return;
  // The switched-off list follows before the note goes, so that a crash here loses nothing.
  if (settle && settle({parsed->old_name, new_name, replaced})) ::unlink(note.c_str());
}

}  // namespace

std::string format_replacement_note(const ReplacementNote& note) {
  std::string text = note.old_name;
  if (!note.new_jar) return text;
  char digits[kMaxSizeDigits];
  const auto end = std::to_chars(digits, digits + sizeof digits, note.new_jar->size).ptr;
  text += '\n';
  text.append(digits, end);
  text += ' ';
  text += note.new_jar->sha512;
  text += '\n';
  return text;
}

std::optional<ReplacementNote> parse_replacement_note(std::string_view text) {
  const std::size_t eol = text.find('\n');
  if (eol == std::string_view::npos) return ReplacementNote{std::string(text), std::nullopt};
  std::string_view proof = text.substr(eol + 1);
  // The closing line feed shows that the text is whole; a note cut off inside its digest is
  // refused here.
  if (proof.empty() || proof.back() != '\n') return std::nullopt;
  proof.remove_suffix(1);
  const std::size_t space = proof.find(' ');
  if (space == 0 || space == std::string_view::npos || space > kMaxSizeDigits) return std::nullopt;
  const std::string_view size_text = proof.substr(0, space);
  const std::string_view digest = proof.substr(space + 1);
  NewJar jar;
  const auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + space, jar.size);
  // Both tests are needed: "12x" converts without an error but stops before the end, while 20
  // nines reach the end and overflow.
  if (ec != std::errc() || end != size_text.data() + space) return std::nullopt;
  if (digest.size() != kDigestChars || !lower_hex(digest)) return std::nullopt;
  jar.sha512 = std::string(digest);
  return ReplacementNote{std::string(text.substr(0, eol)), std::move(jar)};
}

// An acceptable mod name neither begins with "." nor ends in ".replacing", so a note cannot clash
// with a mod. For "b.jar" the note is ".b.jar.replacing".
fs::path replacement_note(const fs::path& folder, const std::string& new_name) {
  return folder / ("." + new_name + std::string(kNoteSuffix));
}

ReplacementsInFlight::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}

ReplacementsInFlight::Claim::~Claim() {
  // A claim that was moved from has no owner, so the key is released once, by the claim that took
  // it over.
  if (owner_ == nullptr) return;
  {
    std::lock_guard lock(owner_->mu_);
    owner_->claimed_.erase(key_);
  }
  // Waiters for different keys share this one condition variable. Waking a single one could pick a
  // waiter for another key and leave the right one asleep.
  owner_->released_.notify_all();
}

std::string ReplacementsInFlight::key(const fs::path& note) {
  // Spellings such as "mods/./x" and "mods/x" must give one key. This works on the text alone, so
  // links are not resolved.
  return note.lexically_normal().native();
}

ReplacementsInFlight::Claim ReplacementsInFlight::claim(const fs::path& folder,
                                                        const std::string& new_name) {
  std::string k = key(replacement_note(folder, new_name));
  std::unique_lock lock(mu_);
  // The wait gives up the mutex, so the holder can release its key. A thread that claims a key it
  // already holds waits forever.
  released_.wait(lock, [&] { return claimed_.count(k) == 0; });
  claimed_.insert(k);
  return Claim(*this, std::move(k));
}

void ReplacementsInFlight::unless_claimed(const fs::path& note, const std::function<void()>& act) {
  // The lock is held while `act` runs, so no update can claim the note halfway through. `act`, and
  // with it the `settle` callback, must therefore not take or drop a claim on this object.
  std::lock_guard lock(mu_);
  if (claimed_.count(key(note)) == 0) act();
}

Result<void, IoError> begin_replacement(const fs::path& folder, const std::string& new_name,
                                        const ReplacementNote& note) {
  // replace_file flushes the note and the folder: the note is on disk before the new file.
  const fs::path path = replacement_note(folder, new_name);
  fs::path temporary = path;
  temporary += kTemporarySuffix;
  return replace_file(path, temporary, format_replacement_note(note));
}

void end_replacement(const fs::path& folder, const std::string& new_name) {
  ::unlink(replacement_note(folder, new_name).c_str());
}

Result<void, IoError> remove_replaced_jar(const fs::path& folder, const std::string& old_name,
                                          const std::string& new_name) {
  const fs::path old_path = folder / old_name;
  struct stat old_st {};
  struct stat new_st {};
  if (::lstat(old_path.c_str(), &old_st) != 0) {
    if (errno == ENOENT) return {};
    return fail(IoError::last());
  }
  // Device and inode together identify a file. When both names lead to the same one, unlinking the
  // old name could take the new jar with it, so this counts as done.
  if (::lstat((folder / new_name).c_str(), &new_st) == 0 && old_st.st_dev == new_st.st_dev &&
      old_st.st_ino == new_st.st_ino)
    return {};
  if (::unlink(old_path.c_str()) != 0 && errno != ENOENT) return fail(IoError::last());
  return {};
}

void finish_replacements(const fs::path& folder, ReplacementsInFlight& in_flight,
                         const ListSettle& settle) {
  // Names are collected first and acted on afterwards, since the work removes entries from the
  // very folder being listed.
  std::vector<std::pair<std::string, bool>> found;  // new name, a temporary
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file_name = it->path().filename().native();
    std::string_view name = file_name;
    if (name.empty() || name.front() != '.') continue;
    const bool temporary = name.ends_with(kTemporarySuffix);
    if (temporary) name.remove_suffix(kTemporarySuffix.size());
    // The length test demands at least one character between the dot and the suffix.
    // ".b.jar.replacing" has 16 characters, so 16 - 1 - 10 = 5 are taken from position 1: "b.jar".
    if (name.size() > 1 + kNoteSuffix.size() && name.ends_with(kNoteSuffix))
      found.emplace_back(name.substr(1, name.size() - 1 - kNoteSuffix.size()), temporary);
  }
  for (const auto& entry : found) {
    const std::string& new_name = entry.first;
    const bool temporary = entry.second;
    if (!valid_mod_file_name(new_name)) continue;  // some other file of that shape
    const fs::path note = replacement_note(folder, new_name);
    // A temporary is guarded by the key of its note, so one that a claiming update is still
    // writing is not deleted.
    in_flight.unless_claimed(note, [&] {
      if (temporary) {
        fs::path left = note;
        ::unlink((left += kTemporarySuffix).c_str());
      } else {
        finish_note(folder, new_name, note, settle);
      }
    });
  }
}

}  // namespace tavrin
