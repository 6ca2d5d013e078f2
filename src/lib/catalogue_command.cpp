/*
 * Turns the loaded manifest into compact catalogue JSON; a failed load hands its own error on.
 */
#include "lib/catalogue_command.h"

#include "game/mod/load_manifest.h"

namespace tavrin {

Outcome<std::string> get_catalogue(const ManifestSource& source) {
  auto manifest = load_manifest(source);
  if (!manifest) return fail(std::move(manifest).error());
  return json::dump_compact(catalogue_json(*manifest));
}

}  // namespace tavrin
