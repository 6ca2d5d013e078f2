// The cached configuration pair survives a launcher killed while it stores a fresh pair.
#include <algorithm>

#include <gtest/gtest.h>

#include "fixtures/child_role.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/manifest_signer.h"
#include "game/manifest/fetch.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

TEST(ManifestCacheCrashSafety, EveryKilledStoreLeavesAPairThatVerifies) {
  test::HomeSandbox sandbox;
  test::ManifestSigner signer;
  const fs::path root = sandbox.home();
  // Two pairs of one serial: both are accepted in turn, and a file of one beside the signature
  // of the other does not verify.
  const std::string a = test::sample_manifest(42);
  const std::string b = a + std::string(20000, ' ');
  test::write_file(root / "a" / kManifestFile, a);
  test::write_file(root / "a" / kSignatureFile, signer.sign(a));
  test::write_file(root / "b" / kManifestFile, b);
  test::write_file(root / "b" / kSignatureFile, signer.sign(b));
  const fs::path cache = root / "data" / "manifest";
  const ManifestSource source{"http://127.0.0.1:9/unused", signer.public_key()};

  // Fetches from the override folders "a" and "b" in turn, each storing its pair.
  const auto store_loop = [&] {
    const http::Client client;
    for (;;) {
      for (const char* side : {"a", "b"}) {
        ::setenv(kManifestDirVariable, (root / side).c_str(), 1);
        if (!fetch_manifest(cache, client, source)) return 1;
      }
    }
  };
  ::setenv(kManifestDirVariable, (root / "a").c_str(), 1);
  ASSERT_TRUE(fetch_manifest(cache, http::Client(), source));
  test::kill_during_saves(store_loop, 300, std::chrono::microseconds(20000), [&](int round) {
    auto cached = read_cached_manifest(cache, source);
    ASSERT_TRUE(cached) << "round " << round << ": the cache holds no pair that verifies";
    EXPECT_EQ(cached->serial, 42u);
  });

  // The next store clears what the killed ones left beside the cache.
  ::setenv(kManifestDirVariable, (root / "a").c_str(), 1);
  ::testing::internal::CaptureStderr();
  auto m = fetch_manifest(cache, http::Client(), source);
  ::testing::internal::GetCapturedStderr();
  ::unsetenv(kManifestDirVariable);
  ASSERT_TRUE(m) << m.error().debug();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root / "data"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"manifest"});
  names.clear();
  for (const auto& e : fs::directory_iterator(cache)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kManifestFile, kSignatureFile}));
  EXPECT_EQ(test::read_file(cache / kManifestFile), a);
  EXPECT_EQ(test::read_file(cache / kSignatureFile), signer.sign(a));
}

}  // namespace
}  // namespace tavrin
