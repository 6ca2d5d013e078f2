// The single gate through which a game configuration enters the program.
#pragma once

#include <string_view>

#include "app/error.h"
#include "game/manifest/manifest.h"

namespace tavrin {

// Checks the Ed25519 signature (base64 text, surrounding white space ignored) of the exact
// bytes of manifest.json against `public_key` (base64 of 32 bytes), then reads the bytes.
// ManifestSignature, Json or LauncherOutdated (schema other than 1). A public key that is not
// base64 of a valid 32-byte point is a build defect and stops the process.
Outcome<Manifest> verify_manifest(std::string_view bytes, std::string_view signature_text,
                                  std::string_view public_key);

}  // namespace tavrin
