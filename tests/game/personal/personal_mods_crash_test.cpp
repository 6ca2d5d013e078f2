// The player's mods survive a launcher killed while it writes them: a jar added again under
// its name, an update to a file of another name, and the copies of the mod set into game/mods.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "commands/disabled_mods.h"
#include "commands/modrinth_fixture.h"
#include "fixtures/child_role.h"
#include "fixtures/zip_builder.h"
#include "game/mods/sync_mods.h"
#include "game/personal/personal_mods.h"
#include "store/store_file.h"
#include "support/file_io.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// A Fabric jar of about `size` bytes, different for each `tag`.
std::string jar(char tag, std::size_t size = 1024 * 1024) {
  const std::string metadata = R"({"id":"mod","version":"1.)" + std::string(1, tag) + R"("})";
  return test::make_zip({{"fabric.mod.json", metadata},
                         {"data.bin", std::string(size, tag), test::ZipMember::Method::Store}});
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class PersonalModCrashSafety : public test::ModrinthCommands {
 protected:
  fs::path store_path() const { return home.data_root() / "launcher.json"; }
};

TEST_F(PersonalModCrashSafety, AJarAddedAgainIsTheOldOrTheNewOneWhole) {
  const std::string a = jar('a'), b = jar('b');
  auto add = [&](const std::string& bytes) {
    CommandRequest request{.name = "add_personal_mod",
                           .has_body = true,
                           .body = bytes,
                           .headers = {{"x-filename", "big.jar"}}};
    return cmd_add_personal_mod(ctx, request, CommandArgs("add_personal_mod", request)).ok;
  };
  ASSERT_TRUE(add(a));
  const auto add_loop = [&] {
    for (;;)
      if (!add(b) || !add(a)) return 1;
  };
  test::kill_during_saves(add_loop, 100, std::chrono::microseconds(100000), [&](int round) {
    const std::string held = test::read_file(mods() / "big.jar");
    ASSERT_TRUE(held == a || held == b) << "round " << round << ": " << held.size() << " bytes";
  });
  // The next add takes the place of whatever a killed one left.
  ASSERT_TRUE(add(a));
  EXPECT_EQ(names_in(mods()), std::vector<std::string>{"big.jar"});
}

// A killed update leaves the mod in one state: once the listing (or a launch) has run, one
// file under one name, whole, switched off when it was off.
TEST_F(PersonalModCrashSafety, AnUpdateToAnotherNameLeavesOneCopyInItsState) {
  const std::string o = jar('o', 512 * 1024), n = jar('n', 512 * 1024);
  fake.publish({.id = "vo", .project_id = "P", .files = {{"O.jar", o}}});
  fake.publish({.id = "vn", .project_id = "P", .files = {{"N.jar", n}}});
  // Each file is offered the other as its update, so that updates can follow one another.
  fake.server().on(
      "*", "/v2/version_files/update", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string hash = nlohmann::json::parse(req.body)["hashes"][0];
        const std::string other = hash == test::FakeModrinth::digest(o) ? "vn" : "vo";
        res.set_content("{\"" + hash + "\":" + fake.version_json(other) + "}", "application/json");
      });
  const http::Client client;
  for (const bool off : {true, false}) {
    SCOPED_TRACE(off ? "switched off" : "switched on");
    fs::remove_all(mods());
    test::write_file(mods() / "O.jar", o);
    Stored start;
    if (off) start.disabled_personal_mods = {"a.jar", "O.jar", "z.jar"};
    ASSERT_TRUE(save_store(start, store_path()));

    const auto update_loop = [&] {
      AppState on_disk(*data_paths(), load_store(store_path()));
      StoredDisabledMods disabled(on_disk);
      for (;;) {
        const std::string id = fs::exists(mods() / "O.jar") ? "O.jar" : "N.jar";
        auto saved = update_personal_mod({client, ctx->targets}, fake.endpoints(), ctx->jars,
                                         ctx->replacements, mods(), id, "1.21.1", disabled);
        if (!saved || !*saved) return 1;
      }
    };
    test::kill_during_saves(update_loop, 60, std::chrono::microseconds(60000), [&](int round) {
      AppState on_disk(*data_paths(), load_store(store_path()));
      StoredDisabledMods disabled(on_disk);
      const auto listed = nlohmann::json::parse(list_personal_mods(
          client, fake.endpoints(), ctx->jars, ctx->replacements, mods(), disabled, "1.21.1"));
      ASSERT_EQ(listed.size(), 1u) << "round " << round << ": " << listed.dump();
      const std::string name = listed[0]["id"];
      EXPECT_EQ(listed[0]["enabled"], !off) << "round " << round << ": " << name;
      EXPECT_TRUE(test::read_file(mods() / name) == (name == "O.jar" ? o : n)) << "round " << round;
      for (const auto& left : names_in(mods()))
        ASSERT_TRUE(left == name || left.ends_with(".part")) << "round " << round << ": " << left;
      // One entry for the mod in its place, wherever the updates before were cut.
      const std::vector<std::string> listed_off =
          off ? std::vector<std::string>{"a.jar", name, "z.jar"} : std::vector<std::string>{};
      EXPECT_EQ(load_store(store_path()).disabled_personal_mods, listed_off) << "round " << round;
    });
  }
}

TEST_F(PersonalModCrashSafety, CopiesIntoTheGameLeaveNoTemporaryBehind) {
  const DataPaths paths = *data_paths();
  const std::string a = jar('a'), b = jar('b');
  test::write_file(paths.personal_mods / "a.jar", a);
  test::write_file(paths.personal_mods / "B.JAR", b);
  Manifest manifest;
  manifest.minecraft.version = "1.21.1";
  const http::Client client;
  auto sync = [&] {
    return sync_mods(manifest, {}, {}, {client, ctx->targets}, paths, ctx->replacements,
                     [](const auto&) {})
        .ok();
  };
  const auto sync_loop = [&] {
    for (;;)
      if (!sync()) return 1;
  };
  test::kill_during_saves(sync_loop, 100, std::chrono::microseconds(20000), [&](int round) {
    int temporaries = 0;
    for (const auto& name : names_in(paths.mods)) {
      if (copy_temporary_name(name)) {
        ++temporaries;
      } else {
        ASSERT_TRUE(test::read_file(paths.mods / name) == (name == "a.jar" ? a : b))
            << "round " << round << ": " << name;
      }
    }
    // Each launch clears what the one before it left.
    EXPECT_LE(temporaries, 1) << "round " << round;
  });
  ASSERT_TRUE(sync());
  EXPECT_EQ(names_in(paths.mods), (std::vector<std::string>{"B.JAR", "a.jar"}));
}

}  // namespace
}  // namespace tavrin
