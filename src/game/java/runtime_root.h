// Keeps every entry of a runtime inside runtimes/<component>: the names come from the network.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavrin {

// A single path segment: not empty, no '/', not "." or "..", no NUL.
bool is_plain_segment(std::string_view s);
// A relative path made of plain segments joined by single '/'.
bool is_plain_relative_path(std::string_view key);
// Whether a link at `key` (a plain relative path) storing `target` stays inside the root when
// read by name: not absolute, and walking from the link's folder never climbs above the root.
bool link_target_stays_inside(std::string_view key, std::string_view target);

class RuntimeRoot {
 public:
  explicit RuntimeRoot(std::filesystem::path root);
  const std::filesystem::path& path() const { return root_; }
  // Whether `p`, resolved on disk as it stands now (links followed, dangling ones too, the
  // rest by name), lies inside the root. A path that cannot be resolved does not.
  bool contains(const std::filesystem::path& p) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path resolved_;  // empty when the root itself cannot be resolved
};

}  // namespace tavrin
