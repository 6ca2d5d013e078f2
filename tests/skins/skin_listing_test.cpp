// The skins the page can offer: library images and the default skins of the installed jar.
#include <cstdlib>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures/command_harness.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "fixtures/manifest_signer.h"
#include "fixtures/skin_images.h"
#include "fixtures/test_context.h"
#include "fixtures/zip_builder.h"
#include "game/manifest/fetch.h"
#include "skins/skin_image.h"
#include "skins/skin_listing.h"
#include "store/app_state.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::png_image;
using test::ZipMember;

// Gives the path of a default skin inside the client jar. The folder "wide" corresponds to the
// model "classic" in the listing, and "slim" to "slim".
std::string default_entry(const std::string& folder, const std::string& name) {
  return "assets/minecraft/textures/entity/player/" + folder + "/" + name + ".png";
}

// A client jar holding some of the default skins, each a distinct image.
std::string test_jar(const std::vector<std::pair<std::string, std::string>>& skins) {
  // One member that is no skin is present even when the caller passes none, so the archive is
  // never empty.
  std::vector<ZipMember> members{{"net/minecraft/client/Main.class", "cafebabe"}};
  for (const auto& [path, bytes] : skins) members.emplace_back(path, bytes);
  return test::make_zip(members);
}

TEST(DefaultSkins, ReadFromTheJarInTableOrder) {
  // The jar lists them out of order and lacks ari, kai and noor; zuri is stored, the others
  // deflated; efe sits in the wrong folder.
  const std::string steve = png_image(64, 64, 300, 's'), alex = png_image(64, 64, 300, 'a');
  const std::string makena = png_image(64, 64, 300, 'm'), sunny = png_image(64, 32, 300, 'u');
  const std::string zuri = png_image(64, 64, 300, 'z');
  // Each default name belongs to one folder, so an image for efe under "wide" is not offered at
  // all, not even with the other model.
  std::vector<ZipMember> members{
      {default_entry("wide", "zuri"), zuri, ZipMember::Method::Store},
      {default_entry("slim", "makena"), makena},
      {default_entry("wide", "sunny"), sunny},
      {default_entry("wide", "efe"), png_image(64, 64)},
      {default_entry("wide", "steve"), steve},
      {default_entry("slim", "alex"), alex},
  };
  const std::string bytes = test::make_zip(members);
  auto archive = ZipArchive::from_bytes(bytes);
  ASSERT_TRUE(archive);
  auto got = default_skins(*archive);
  // The result follows the fixed table, not the order of the jar, and missing names leave no gap.
  // The "default-" identifiers are not valid library identifiers, so the two kinds cannot collide.
  const std::vector<SkinEntry> want{
      {"default-steve", "Steve", "classic", png_data_url(steve)},
      {"default-alex", "Alex", "slim", png_data_url(alex)},
      {"default-makena", "Makena", "slim", png_data_url(makena)},
      {"default-sunny", "Sunny", "classic", png_data_url(sunny)},
      {"default-zuri", "Zuri", "classic", png_data_url(zuri)},
  };
  EXPECT_EQ(got, want);
}

TEST(DefaultSkins, OversizedEntryIsSkipped) {
  // One byte over the limit once unpacked, although its compressed size in the jar is tiny.
  const std::string huge(kMaxSkinBytes + 1, '\0');  // compresses to almost nothing
  const std::string bytes = test::make_zip(
      {{default_entry("wide", "steve"), huge}, {default_entry("slim", "alex"), png_image(64, 64)}});
  auto archive = ZipArchive::from_bytes(bytes);
  ASSERT_TRUE(archive);
  auto got = default_skins(*archive);
  // Skipping concerns the one entry only: the skin that comes after it is still listed.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, "default-alex");
}

struct Home {
  // The sandbox is declared before state because the paths passed here come from it.
  Home() : state(sandbox.data_root() / "launcher.json", sandbox.data_root(), Stored{}) {}
  // The version names both the folder and the file, as in versions/1.21.1/1.21.1.jar.
  fs::path jar(const std::string& version) const {
    return sandbox.data_root() / "versions" / version / (version + ".jar");
  }
  test::HomeSandbox sandbox;
  AppState state;
};

TEST(SkinListing, NoJarOrNoVersionGivesNoDefaults) {
  Home home;
  const fs::path root = home.sandbox.data_root();
  // Nothing is installed yet, so there is no jar to open; the next step puts an unreadable file in
  // its place. Both give an empty list, not an error.
  EXPECT_TRUE(list_skins_blocking(root, std::string("1.21.1")).defaults.empty());
  test::write_file(home.jar("1.21.1"), "not a zip archive");
  EXPECT_TRUE(list_skins_blocking(root, std::string("1.21.1")).defaults.empty());
  test::write_file(home.jar("1.21.1"),
                   test_jar({{default_entry("wide", "steve"), png_image(64, 64)}}));
  // The jar is now valid, but without a version no jar is chosen.
  EXPECT_TRUE(list_skins_blocking(root, std::nullopt).defaults.empty());
  // The same jar does yield its skin once the version is given, so the empty result just before
  // came from the missing version.
  EXPECT_EQ(list_skins_blocking(root, std::string("1.21.1")).defaults.size(), 1u);
}

TEST(SkinListing, LibraryFollowsTheIndexAndSkipsMissingImages) {
  Home home;
  const fs::path root = home.sandbox.data_root();
  EXPECT_TRUE(list_skins_blocking(root, std::nullopt).library.empty());
  // A folder without an index is a different case from no folder at all, and both read as an empty
  // library.
  fs::create_directories(skins_dir(root));
  EXPECT_TRUE(list_skins_blocking(root, std::nullopt).library.empty());

  const std::string a = png_image(64, 64, 64, 'a'), b = png_image(64, 64, 64, 'b');
  ASSERT_TRUE(add_skin(root, a, "A", "classic").ok());
  ASSERT_TRUE(add_skin(root, b, "B", "slim").ok());
  ASSERT_TRUE(add_skin(root, png_image(64, 64, 64, 'c'), "C", "classic").ok());
  // Building the image again from the same arguments gives the same bytes, hence the same
  // identifier and path.
  fs::remove(*skin_file_path(root, skin_id(png_image(64, 64, 64, 'c'))));

  auto lists = list_skins_blocking(root, std::nullopt);
  // The remaining skins keep the order in which they were added.
  EXPECT_EQ(lists.library, (std::vector<SkinEntry>{{skin_id(a), "A", "classic", png_data_url(a)},
                                                   {skin_id(b), "B", "slim", png_data_url(b)}}));
  EXPECT_EQ(load_skin_index(root).size(), 3u);  // the entry itself stays
}

// Runs list_skins through the dispatcher. The manifest comes from a local HTTP server and is
// signed with the test's own key, so the command goes through its real fetching and checking of
// the installed version.
class ListSkinsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(kManifestDirVariable);
    // The context takes the public half of the key that serve_manifest signs with; under another
    // key the signature would not verify.
    ctx->manifest_source = {server.url("/manifest.json"), signer.public_key()};
  }
  void serve_manifest() {
    const std::string bytes = test::sample_manifest(42);  // Minecraft 1.21.1
    // The signature covers these exact bytes, so both replies must be made from the same string.
    server.serve("/manifest.json", bytes);
    server.serve("/manifest.json.sig", signer.sign(bytes));
  }
  // Keeps whatever the command writes to stderr out of the test's output. GoogleTest allows one
  // capture at a time, so each start needs its matching end before the next call.
  test::Answer list() {
    ::testing::internal::CaptureStderr();
    auto a = harness.call("list_skins");
    ::testing::internal::GetCapturedStderr();
    return a;
  }
  // Members are built in this order: ctx points at the state inside home, and harness takes ctx,
  // so both must come after home.
  Home home;
  test::ManifestSigner signer;
  test::HttpServer server;
  test::TestContext ctx{{.app_state = &home.state}};
  test::CommandHarness harness{ctx};
};

TEST_F(ListSkinsCommand, RepliesBothListsWithTheInstalledVersionsDefaults) {
  serve_manifest();
  const std::string noor = png_image(64, 64, 90, 'n');
  // The jar must sit under the version that the sample manifest names, or its skins would not be
  // found.
  test::write_file(home.jar("1.21.1"), test_jar({{default_entry("slim", "noor"), noor}}));
  const std::string mine = png_image(64, 32);
  ASSERT_TRUE(add_skin(home.sandbox.data_root(), mine, "Le mien", "classic").ok());

  auto a = list();
  ASSERT_TRUE(a.ok) << a.json;
  // Unlike add_skin, this command does not answer synchronously.
  EXPECT_FALSE(a.sync);
  EXPECT_EQ(a.json,
            R"({"library":[)" +
                serialize_skin_entry({skin_id(mine), "Le mien", "classic", png_data_url(mine)}) +
                R"(],"defaults":[)" +
                serialize_skin_entry({"default-noor", "Noor", "slim", png_data_url(noor)}) + "]}");
}

TEST_F(ListSkinsCommand, WithoutAConfigurationStillListsTheLibrary) {
  // The 503 leaves the command without a manifest and so without a version. The jar written next
  // is valid, yet its skin is not offered, and the reply is still a success.
  server.serve("/manifest.json", "", 503);
  test::write_file(home.jar("1.21.1"),
                   test_jar({{default_entry("wide", "steve"), png_image(64, 64)}}));
  auto a = list();
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, R"({"library":[],"defaults":[]})");
}

}  // namespace
}  // namespace tavrin
