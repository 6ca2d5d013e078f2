// skins/index.json survives a launcher killed in the middle of a save.
#include <gtest/gtest.h>

#include "fixtures/child_role.h"
#include "fixtures/home_sandbox.h"
#include "skins/skin_library.h"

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

}  // namespace
}  // namespace tavrin
