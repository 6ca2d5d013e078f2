/*
 * Brings different spellings of a path to one key by its text alone, so symbolic links are not
 * resolved.
 */
#include "game/download/target_registry.h"

namespace tavrin {

std::string target_key(const std::filesystem::path& path) {
  const std::string& s = path.native();
  bool plain = !s.empty() && s.back() != '/';
  for (std::size_t start = 0; plain && start < s.size();) {
    std::size_t slash = s.find('/', start);
    std::size_t end = slash == std::string::npos ? s.size() : slash;
    std::string_view seg(s.data() + start, end - start);
    // An empty first segment is just the leading slash of an absolute path; the second one in
    // "/a//b" forces normalization to "/a/b".
    if ((seg.empty() && start != 0) || seg == "." || seg == "..") plain = false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return plain ? s : path.lexically_normal().native();
}

bool ends_with_part(std::string_view key) {
  return key.size() > 5 && key.substr(key.size() - 5) == ".part";
}

}  // namespace tavrin
