#include "game/mod/load_manifest.h"

#include "game/download/http_client.h"
#include "lib/data_paths.h"

namespace tavrin {

Outcome<Manifest> load_manifest(const ManifestSource& source) {
  auto paths = data_paths();
  if (!paths) return fail(std::move(paths).error());
  const http::Client client = launcher_http_client();
  return fetch_manifest(paths->manifest, client, source);
}

}  // namespace tavrin
