// The body of the page's `get_catalogue` command.
#pragma once

#include <string>

#include "game/manifest/fetch.h"

namespace tavrin {

// The current configuration as compact JSON in field order, without the mods' `body`; or the
// error of load_manifest, whose text the command rejects with.
Outcome<std::string> get_catalogue(const ManifestSource& source);

}  // namespace tavrin
