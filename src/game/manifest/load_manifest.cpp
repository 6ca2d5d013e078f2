/*
 * Binds the configuration fetch to this program's own data folder and HTTP client, so that callers
 * supply only the source.
 */
#include "game/manifest/load_manifest.h"

#include "app/data_paths.h"
#include "app/http_client.h"

namespace tavrin {

Outcome<Manifest> load_manifest(const ManifestSource& source) {
  auto paths = data_paths();
  if (!paths) return fail(std::move(paths).error());
  const http::Client client = launcher_http_client();
  return fetch_manifest(paths->manifest, client, source);
}

}  // namespace tavrin
