// Maven coordinates of libraries: their file path in a repository, their identity across
// versions, and the merge of a Fabric profile's libraries over the game's own.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/install/version_json.h"

namespace tavrin {

// "group:artifact:version[:classifier][@extension]" to its path in a repository:
// a.b:c:1.0 gives a/b/c/1.0/c-1.0.jar. Neither three nor four pieces: nothing.
std::optional<std::string> maven_path(std::string_view coordinate);

// The identity of a library whatever its version: group:artifact, or group:artifact:classifier
// when the coordinate has four pieces or more; a single piece is kept unchanged.
std::string library_key(std::string_view coordinate);

// Every Fabric library in profile order, then each vanilla library whose key is not in `keys`.
std::vector<const Library*> merged_libraries(const std::vector<Library>& fabric,
                                             const std::vector<Library>& vanilla,
                                             const std::set<std::string>& keys);

}  // namespace tavrin
