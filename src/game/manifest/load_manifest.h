// The signed game configuration for the commands that need it, fetched anew on every call.
#pragma once

#include "game/manifest/fetch.h"

namespace tavrin {

// Data paths (their Io error as is), a fresh launcher client, then fetch_manifest on the
// data directory's `manifest` folder.
Outcome<Manifest> load_manifest(const ManifestSource& source);

}  // namespace tavrin
