/*
 * Turns library coordinates into repository paths and into keys that leave out the version, then
 * uses those keys to let one library list override another. The merge expects its keys to come
 * from library_key, since it compares them with keys built the same way.
 */
#include "game/install/maven.h"

#include <algorithm>

namespace tavrin {

namespace {

// Empty pieces are kept and n colons give n + 1 pieces, so an empty text gives one empty piece.
// The views point into the caller's text.
std::vector<std::string_view> split_colons(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t colon = s.find(':');
    out.push_back(s.substr(0, colon));
    if (colon == std::string_view::npos) return out;
    s.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<std::string> maven_path(std::string_view coordinate) {
  std::string_view extension = "jar";
  // The extension comes off before the split, so its text never counts as a piece: a.b:c:1.0:x@zip
  // gives a/b/c/1.0/c-1.0-x.zip.
  if (std::size_t at = coordinate.find('@'); at != std::string_view::npos) {
    extension = coordinate.substr(at + 1);
    coordinate = coordinate.substr(0, at);
  }
  const auto pieces = split_colons(coordinate);
  if (pieces.size() != 3 && pieces.size() != 4) return std::nullopt;
  std::string group(pieces[0]);
  std::replace(group.begin(), group.end(), '.', '/');
  std::string file = std::string(pieces[1]) + "-" + std::string(pieces[2]);
  if (pieces.size() == 4) file += "-" + std::string(pieces[3]);
  file += "." + std::string(extension);
  return group + "/" + std::string(pieces[1]) + "/" + std::string(pieces[2]) + "/" + file;
}

std::string library_key(std::string_view coordinate) {
  const auto pieces = split_colons(coordinate);
  // The classifier stays in the key so that a.b:c:1.0:x does not replace a.b:c:1.0.
  if (pieces.size() >= 4)
    return std::string(pieces[0]) + ":" + std::string(pieces[1]) + ":" + std::string(pieces[3]);
  if (pieces.size() >= 2) return std::string(pieces[0]) + ":" + std::string(pieces[1]);
  return std::string(coordinate);
}

std::vector<const Library*> merged_libraries(const std::vector<Library>& fabric,
                                             const std::vector<Library>& vanilla,
                                             const std::set<std::string>& keys) {
  // The pointers refer into the two argument vectors, which must outlive the result and stay
  // unmodified.
  std::vector<const Library*> out;
  out.reserve(fabric.size() + vanilla.size());
  for (const auto& lib : fabric) out.push_back(&lib);
  for (const auto& lib : vanilla)
    if (!keys.count(library_key(lib.name))) out.push_back(&lib);
  return out;
}

}  // namespace tavrin
