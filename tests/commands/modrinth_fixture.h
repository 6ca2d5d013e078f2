// The Modrinth and personal-mod commands against the loopback fake API, with a signed game
// configuration (game version 1.21.1) in TAVRIN_MANIFEST_DIR under a key made for the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/data_paths.h"
#include "fixtures/command_harness.h"
#include "fixtures/fake_modrinth.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/manifest_signer.h"
#include "fixtures/test_context.h"
#include "store/app_state.h"

namespace tavrin::test {

class ModrinthCommands : public ::testing::Test {
 protected:
  ModrinthCommands() {
    ctx->manifest_source = {"http://127.0.0.1:1/manifest.json", signer.public_key()};
    ctx->modrinth = fake.endpoints();
  }
  std::filesystem::path mods() const { return home.data_root() / "personal-mods"; }
  // Runs a command and keeps what it wrote on standard error.
  Answer call(const std::string& name, const std::string& args = "{}") {
    ::testing::internal::CaptureStderr();
    Answer a = harness.call(name, args);
    err = ::testing::internal::GetCapturedStderr();
    return a;
  }

  HomeSandbox home;
  ManifestSigner signer;
  ManifestDirOverride manifest{signer, home.home() / "signed", sample_manifest()};
  FakeModrinth fake;
  std::unique_ptr<AppState> state = std::make_unique<AppState>(*data_paths(), Stored{});
  test::TestContext ctx{{.app_state = state.get()}};
  CommandHarness harness{ctx};
  std::string err;
};

}  // namespace tavrin::test
