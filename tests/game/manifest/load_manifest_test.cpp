/*
 * Checks load_manifest end to end: it is given only a source, and must find the cache in the data
 * directory and identify the launcher in its requests by itself.
 */
#include "game/manifest/load_manifest.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "fixtures/manifest_signer.h"

namespace tavrin {
namespace {

TEST(LoadManifest, UsesTheDataDirectoryCacheAndTheLauncherUserAgent) {
  ::unsetenv(kManifestDirVariable);
  // Must exist before the call, which otherwise works in the real home directory.
  test::HomeSandbox sandbox;
  test::ManifestSigner signer;
  test::HttpServer server;
  const std::string bytes = test::sample_manifest(5);
  server.serve("/m.json", bytes);
  server.serve("/m.json.sig", signer.sign(bytes));

  auto m = load_manifest({server.url("/m.json"), signer.public_key()});
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(m->serial, 5u);
  EXPECT_EQ(test::read_file(sandbox.data_root() / "manifest" / "manifest.json"), bytes);

  const std::string agent = std::string("TavrinLauncher/0.3.0 (+") + settings::kSiteUrl + ")";
  for (const auto& request : server.requests())
    EXPECT_EQ(request.header("User-Agent"), std::optional<std::string>(agent)) << request.path;
  EXPECT_EQ(server.requests().size(), 2u);

  // Nothing is kept in memory: the next call asks again.
  ASSERT_TRUE(load_manifest({server.url("/m.json"), signer.public_key()}));
  // Two requests per call, for the configuration and its signature, even though serial 5 is
  // already cached.
  EXPECT_EQ(server.requests().size(), 4u);
}

}  // namespace
}  // namespace tavrin
