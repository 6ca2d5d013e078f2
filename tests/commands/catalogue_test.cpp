/*
 * Runs the get_catalogue command against a loopback server that plays the manifest host. The
 * fixture aims the context's manifest source at that server and at its own signer's public key, so
 * a manifest is accepted when that signer made the .sig served beside it. One test serves a
 * matching pair and compares the JSON reply; the other serves a foreign signature, then a 404 in
 * its place, and checks the text of each rejection.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "fixtures/command_harness.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "fixtures/manifest_signer.h"
#include "fixtures/test_context.h"
#include "game/manifest/manifest.h"

namespace tavrin {
namespace {

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(kManifestDirVariable);
    ctx->manifest_source = {server.url("/launcher/prod/manifest.json"), signer.public_key()};
  }
  test::HomeSandbox sandbox;
  test::ManifestSigner signer;
  test::HttpServer server;
  test::TestContext ctx;
  // Declared after ctx, which it is built from.
  test::CommandHarness harness{ctx};
};

TEST_F(Catalogue, RepliesTheSignedConfigurationInFieldOrder) {
  const std::string bytes = test::sample_manifest(42);
  server.serve("/launcher/prod/manifest.json", bytes);
  server.serve("/launcher/prod/manifest.json.sig", signer.sign(bytes));
  auto answer = harness.call("get_catalogue");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, json::dump_compact(catalogue_json(*read_manifest(bytes))));
  EXPECT_EQ(answer.json.find("\"body\""), std::string::npos);
  // rfind with position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(answer.json.rfind(R"({"schema":1,"serial":42,"minLauncherVersion":"0.3.0",)", 0), 0u);
  EXPECT_NE(answer.json.find(R"({"id":"survie","name":"Survie","image":null}])"),
            std::string::npos);
}

TEST_F(Catalogue, FailureIsRejectedWithTheErrorText) {
  const std::string bytes = test::sample_manifest(42);
  server.serve("/launcher/prod/manifest.json", bytes);
  // A second signer has a key of its own: the manifest bytes are intact, and the signature alone
  // is wrong.
  server.serve("/launcher/prod/manifest.json.sig", test::ManifestSigner().sign(bytes));
  auto refused = harness.call("get_catalogue");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(
      refused.text(),
      "La configuration du jeu reçue n'est pas signée par Tavrin Games : elle a été refusée.");

  server.serve("/launcher/prod/manifest.json.sig", "", 404);
  ::testing::internal::CaptureStderr();
  auto missing = harness.call("get_catalogue");
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json,
            "\"Impossible de récupérer la configuration du jeu. Vérifie ta connexion Internet.\"");
}

}  // namespace
}  // namespace tavrin
