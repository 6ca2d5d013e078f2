// skins/index.json and the skin images survive a launcher killed in the middle of a save.
#include <gtest/gtest.h>

#include "fixtures/child_role.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/skin_images.h"
#include "skins/skin_image.h"
#include "skins/skin_library.h"
#include "support/file_io.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Two libraries large enough that a save takes a while.
std::vector<IndexEntry> library(char model) {
  std::vector<IndexEntry> entries;
  for (int i = 0; i < 400; ++i) {
    std::string id = std::to_string(1000000000000000 + i);
    entries.push_back({id, "Skin n°" + std::to_string(i), model == 's' ? "slim" : "classic"});
  }
  return entries;
}

TEST(SkinIndexCrashSafety, EveryKilledSaveLeavesAWholeIndex) {
  test::HomeSandbox sandbox;
  const fs::path data_dir = sandbox.data_root();
  const fs::path index = skins_dir(data_dir) / "index.json";
  const auto a = library('c'), b = library('s');
  ASSERT_TRUE(save_skin_index(data_dir, a).ok());
  const auto save_loop = [&] {
    for (;;)
      if (!save_skin_index(data_dir, a).ok() || !save_skin_index(data_dir, b).ok()) return 1;
  };
  test::kill_during_saves(save_loop, 300, std::chrono::microseconds(20000), [&](int round) {
    // A damaged index would read as an empty library.
    std::error_code ec;
    const auto entries = load_skin_index(data_dir);
    ASSERT_TRUE(entries == a || entries == b)
        << "round " << round << ": " << entries.size() << " entries, " << fs::file_size(index, ec)
        << " bytes";
  });
  ASSERT_TRUE(save_skin_index(data_dir, a).ok());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(skins_dir(data_dir)))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"index.json"});
}

TEST(SkinIndexCrashSafety, AKilledReAddLeavesEveryListedImageWhole) {
  test::HomeSandbox sandbox;
  const fs::path data_dir = sandbox.data_root();
  // Two skins of the largest size the library takes, already in it: each add writes an image
  // that an index entry names.
  const std::string a = test::png_image(64, 64, 262144, 'a');
  const std::string b = test::png_image(64, 32, 262144, 'b');
  ASSERT_TRUE(add_skin(data_dir, a, "A", "classic").ok());
  ASSERT_TRUE(add_skin(data_dir, b, "B", "slim").ok());
  const auto save_loop = [&] {
    for (;;)
      if (!add_skin(data_dir, a, "A", "classic").ok() || !add_skin(data_dir, b, "B", "slim").ok())
        return 1;
  };
  test::kill_during_saves(save_loop, 300, std::chrono::microseconds(20000), [&](int round) {
    const auto entries = load_skin_index(data_dir);
    ASSERT_EQ(entries.size(), 2u) << "round " << round;
    for (const auto& e : entries) {
      auto bytes = read_file(*skin_file_path(data_dir, e.id));
      ASSERT_TRUE(bytes) << "round " << round << ": " << e.id;
      // A cut image no longer hashes to the identifier it is listed under.
      ASSERT_EQ(skin_id(*bytes), e.id) << "round " << round << ": " << bytes->size() << " bytes";
    }
  });
}

}  // namespace
}  // namespace tavrin
