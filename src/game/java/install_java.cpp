#include "game/java/install_java.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "game/java/runtime_manifest.h"
#include "game/java/runtime_root.h"
#include "support/http_json.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlatform = "linux";

struct PendingLink {
  std::string key;
  fs::path path;
  std::string target;
};

Error outside_root(std::string_view key) {
  return Error::invalid_version("chemin hors du dossier du runtime Java : " + std::string(key));
}

// A GET whose whole body is decoded by `decode`; every failure is a network error.
template <class T, class F>
Outcome<T> fetch_json(const http::Client& client, const std::string& url, std::uint64_t max_body,
                      F&& decode) {
  auto doc = http::get_decoded(client, url, max_body, decode);
  if (!doc) return fail(Error::network(doc.error().message));
  return std::move(*doc);
}

// Names from the manifest are checked before anything is written: every key a plain relative
// path, every link target reaching no higher than the root, and nothing that already stands on
// disk leading the way out.
Outcome<void> check_entries(const RuntimeRoot& root, const RuntimeManifest& manifest) {
  for (const auto& [key, entry] : manifest.files) {
    if (!is_plain_relative_path(key)) return fail(outside_root(key));
    const fs::path path = root.path() / key;
    if (const auto* link = std::get_if<RuntimeLink>(&entry)) {
      if (!link_target_stays_inside(key, link->target) || !root.contains(path.parent_path()) ||
          !root.contains(path.parent_path() / link->target))
        return fail(outside_root(key));
    } else if (!root.contains(path) || (std::holds_alternative<RuntimeRegularFile>(entry) &&
                                        !root.contains(part_path(path)))) {
      // The download is written to a ".part" file beside the target first.
      return fail(outside_root(key));
    }
  }
  return {};
}

Outcome<void> make_directories(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(Error::io(IoError::from(ec)));
  return {};
}

// Every link of the runtime folder must lead inside it, those of earlier calls too: a link made
// now can change where an older one leads (a chain through the new one), and removing a link can
// change it again (a path through it is then taken by name). So the folder is looked at until
// no link leads out, each one that does being removed; the first of them fails the call.
Outcome<void> remove_links_leading_out(const RuntimeRoot& root) {
  std::optional<fs::path> first_bad;
  for (;;) {
    std::vector<fs::path> bad;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root.path(), ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code link_ec;
      if (!it->is_symlink(link_ec)) continue;
      const fs::path target = fs::read_symlink(it->path(), link_ec);
      if (link_ec || !root.contains(it->path().parent_path() / target)) bad.push_back(it->path());
    }
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(Error::io(IoError::from(ec)));
    if (bad.empty()) break;
    for (const auto& link : bad) {
      if (::unlink(link.c_str()) != 0 && errno != ENOENT) return fail(Error::io(IoError::last()));
      if (!first_bad) first_bad = link.lexically_relative(root.path());
    }
  }
  if (first_bad) return fail(outside_root(first_bad->string()));
  return {};
}

Outcome<void> make_links(const RuntimeRoot& root, const std::vector<PendingLink>& links) {
  for (const auto& link : links) {
    struct stat st;
    if (::lstat(link.path.c_str(), &st) == 0) continue;
    if (link.path.has_parent_path()) TAVRIN_TRY(make_directories(link.path.parent_path()));
    // Checked again now that the folders and earlier links exist.
    if (!root.contains(link.path.parent_path()) ||
        !root.contains(link.path.parent_path() / link.target))
      return fail(outside_root(link.key));
    if (::symlink(link.target.c_str(), link.path.c_str()) != 0)
      return fail(Error::io(IoError::last()));
  }
  return {};
}

}  // namespace

Outcome<fs::path> install_java(const Downloader& downloader, std::string_view meta_base,
                               const fs::path& runtimes, std::string_view component,
                               const ProgressFn& progress) {
  const std::string wanted = std::string(kPlatform) + ", " + std::string(component);
  // The component names a folder under runtimes: one plain segment, checked before anything.
  if (!is_plain_segment(component))
    return fail(Error::invalid_version("composant Java invalide : " + std::string(component)));

  // 1. The runtime index.
  auto index = fetch_json<RuntimeIndex>(downloader.client,
                                        std::string(meta_base) + std::string(kRuntimeIndexPath),
                                        kMaxRuntimeIndexBytes, decode_runtime_index);
  if (!index) return fail(std::move(index).error());

  // 2. The first runtime of the component for this platform.
  auto platform = index->find(std::string(kPlatform));
  if (platform == index->end()) return fail(Error::unsupported_platform(wanted));
  auto entries = platform->second.find(std::string(component));
  if (entries == platform->second.end() || entries->second.empty())
    return fail(Error::unsupported_platform(wanted));
  const std::string manifest_url = entries->second.front().manifest_url;

  // 3. Its manifest.
  auto manifest = fetch_json<RuntimeManifest>(downloader.client, manifest_url,
                                              kMaxRuntimeManifestBytes, decode_runtime_manifest);
  if (!manifest) return fail(std::move(manifest).error());

  // 4. The root, not created here.
  const RuntimeRoot root(runtimes / fs::path(std::string(component)));
  TAVRIN_TRY(check_entries(root, *manifest));

  // 5. Directories now; files and links remembered.
  std::vector<Download> jobs;
  std::vector<PendingLink> links;
  for (const auto& [key, entry] : manifest->files) {
    const fs::path path = root.path() / key;
    if (std::holds_alternative<RuntimeDirectory>(entry)) {
      TAVRIN_TRY(make_directories(path));
    } else if (const auto* file = std::get_if<RuntimeRegularFile>(&entry)) {
      Download job;
      job.size = file->size;
      job.hash = FileHash::sha1(file->sha1);
      job.url = file->url;
      job.path = path;
      job.executable = file->executable;
      jobs.push_back(std::move(job));
    } else {
      links.push_back({key, path, std::get<RuntimeLink>(entry).target});
    }
  }

  // 6. Files, each checked against its size and digest.
  TAVRIN_TRY(download_all(downloader, std::move(jobs), progress));

  // 7. Links, only where nothing stands yet; then every link of the folder is looked at.
  auto made = make_links(root, links);
  TAVRIN_TRY(remove_links_leading_out(root));
  TAVRIN_TRY(std::move(made));

  // 8. Whether the executable exists is not looked at.
  return root.path() / "bin" / "java";
}

}  // namespace tavrin
