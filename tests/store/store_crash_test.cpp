// launcher.json survives a launcher killed in the middle of a save.
#include <gtest/gtest.h>

#include "fixtures/child_role.h"
#include "fixtures/home_sandbox.h"
#include "store/store_file.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Two records large enough that a save takes a while.
Stored record(char tag) {
  Stored s;
  s.onboarded = tag == 'b';
  for (int i = 0; i < 400; ++i)
    s.accounts.push_back({std::string(1, tag) + "-" + std::to_string(i),
                          "Joueur " + std::to_string(i),
                          "https://textures.example/" + std::to_string(i)});
  return s;
}

TEST(StoreCrashSafety, EveryKilledSaveLeavesAWholeLauncherJson) {
  test::HomeSandbox sandbox;
  const fs::path path = sandbox.data_root() / "launcher.json";
  const Stored a = record('a'), b = record('b');
  ASSERT_TRUE(save_store(a, path).ok());
  const auto save_loop = [&] {
    for (;;)
      if (!save_store(a, path).ok() || !save_store(b, path).ok()) return 1;
  };
  test::kill_during_saves(save_loop, 300, std::chrono::microseconds(20000), [&](int round) {
    auto parsed = parse_stored(test::read_file(path));
    ASSERT_TRUE(parsed.ok()) << "round " << round << ": " << parsed.error().text();
    ASSERT_TRUE(*parsed == a || *parsed == b) << "round " << round;
  });
  // The next save takes the place of whatever a killed one left behind.
  ASSERT_TRUE(save_store(a, path).ok());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(sandbox.data_root()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"launcher.json"});
}

}  // namespace
}  // namespace tavrin
