/*
 * Follows a Stored record to launcher.json and back, first through save_store and load_store, then
 * through AppState, which keeps the record in memory and saves it from modify. Failures are
 * brought about by putting a file or folder where something else is needed, and warnings are read
 * from captured stderr. A failed save leaves the old file and keeps the change in memory; a failed
 * load gives the defaults and moves the unusable file to a .bak name.
 */
#include "store/store_file.h"

#include <gtest/gtest.h>

#include "fixtures/home_sandbox.h"
#include "store/app_state.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Differs from Stored{} in three fields, so a load that fell back to the defaults could not pass
// for a successful one.
Stored sample() {
  Stored s;
  s.onboarded = true;
  s.accounts = {{"u-1", "Ana", std::nullopt}};
  s.active_account = "u-1";
  return s;
}

TEST(StoreFile, SaveCreatesMissingFoldersAndLeavesNoTemporary) {
  test::HomeSandbox sandbox;
  // Neither "deeper" nor the data root above it exists yet, so the save has to create both levels.
  const fs::path path = sandbox.data_root() / "deeper" / "launcher.json";
  ASSERT_TRUE(save_store(Stored{}, path).ok());
  EXPECT_EQ(read_file(path), stored_pretty(Stored{}));
  EXPECT_FALSE(fs::exists(sandbox.data_root() / "deeper" / "launcher.json.tmp"));
  EXPECT_EQ(load_store(path), Stored{});
}

TEST(StoreFile, SaveRoundTripsThroughLoad) {
  test::HomeSandbox sandbox;
  const fs::path path = sandbox.data_root() / "launcher.json";
  ASSERT_TRUE(save_store(sample(), path).ok());
  EXPECT_EQ(load_store(path), sample());
}

TEST(StoreFile, SaveFailureKeepsOldFileAndInMemoryChange) {
  test::HomeSandbox sandbox;
  const fs::path path = sandbox.data_root() / "launcher.json";
  ASSERT_TRUE(save_store(sample(), path).ok());
  const std::string before = read_file(path);
  // The temporary file cannot be written where a folder stands.
  fs::create_directories(sandbox.data_root() / "launcher.json.tmp" / "x");

  AppState state(path, sandbox.data_root(), sample());
  // This callable returns nothing and the save is still attempted. The bool form, used in
  // UnchangedRecordIsNotSaved, skips the save by returning false.
  auto saved = state.modify([](Stored& s) { s.onboarded = false; });
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().code, EISDIR);
  EXPECT_EQ(read_file(path), before);
  // The change is not rolled back: memory now says false while the file still says true.
  EXPECT_FALSE(stored_snapshot(state).onboarded);
}

TEST(StoreFile, SaveFailsWhenParentIsAFile) {
  test::HomeSandbox sandbox;
  // The data root itself becomes a regular file, so no folder can be made there to hold
  // launcher.json.
  write_file(sandbox.data_root(), "not a folder");
  auto saved = save_store(Stored{}, sandbox.data_root() / "launcher.json");
  EXPECT_FALSE(saved.ok());
}

TEST(AppStateWriter, UnchangedRecordIsNotSaved) {
  test::HomeSandbox sandbox;
  const fs::path path = sandbox.data_root() / "launcher.json";
  AppState state(path, sandbox.data_root(), Stored{});
  EXPECT_TRUE(state.modify([](Stored&) { return false; }).ok());
  EXPECT_FALSE(fs::exists(path));
  // The assignment is meant: its value, true, both sets the field and reports the change.
  EXPECT_TRUE(state.modify([](Stored& s) { return s.onboarded = true; }).ok());
  EXPECT_TRUE(load_store(path).onboarded);
}

TEST(AppStateWriter, SnapshotIsIndependent) {
  test::HomeSandbox sandbox;
  AppState state(sandbox.data_root() / "launcher.json", sandbox.data_root(), sample());
  Stored copy = stored_snapshot(state);
  copy.accounts.clear();
  EXPECT_EQ(stored_snapshot(state), sample());
  // data_paths takes no argument and must still lead into the sandbox, so the sandbox has to be
  // alive before this call.
  auto paths = data_paths();
  ASSERT_TRUE(paths.ok());
  AppState from_paths(*paths, Stored{});
  EXPECT_EQ(from_paths.store_path, sandbox.data_root() / "launcher.json");
  EXPECT_EQ(from_paths.data_dir, sandbox.data_root());
}

TEST(LoadStore, MissingFileGivesDefaultsSilently) {
  test::HomeSandbox sandbox;
  const fs::path path = sandbox.data_root() / "launcher.json";
  testing::internal::CaptureStderr();
  EXPECT_EQ(load_store(path), Stored{});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Loading must not create anything, not even the data folder.
  EXPECT_FALSE(fs::exists(sandbox.data_root()));
}

TEST(LoadStore, UnusableFileIsMovedAsideBeforeDefaults) {
  const char* cases[] = {
      "",
      "null",
      "\xEF\xBB\xBF{}",
      R"({"onboarded":true,"accounts":[{"uuid":"u","name":"n","skinUrl":3}]})",
      R"({"settings":{"scale":-1}})",
  };
  for (const char* doc : cases) {
    SCOPED_TRACE(doc);
    test::HomeSandbox sandbox;
    const fs::path path = sandbox.data_root() / "launcher.json";
    const fs::path bak = sandbox.data_root() / "launcher.json.bak";
    // An earlier backup is in the way on purpose: the newly refused file must replace it, as the
    // comparison with doc shows.
    write_file(bak, "older backup");
    write_file(path, doc);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_store(path), Stored{});
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so 0 means the message begins with the
    // prefix.
    EXPECT_EQ(err.rfind("[store] ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(bak.string()), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(read_file(bak), doc);
    // The next save writes the current record and leaves the backup alone.
    ASSERT_TRUE(save_store(Stored{}, path).ok());
    EXPECT_EQ(read_file(bak), doc);
  }
}

TEST(LoadStore, UnreadablePathIsMovedAside) {
  test::HomeSandbox sandbox;
  const fs::path path = sandbox.data_root() / "launcher.json";
  // A filled folder opens but cannot be read as a file, which gives EISDIR, 21 on Linux. It is
  // moved aside whole, so "inside" turns up under the .bak name and the path is free for the next
  // save.
  fs::create_directories(path / "inside");
  testing::internal::CaptureStderr();
  EXPECT_EQ(load_store(path), Stored{});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("(os error 21)"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_directory(sandbox.data_root() / "launcher.json.bak" / "inside"));
  EXPECT_TRUE(save_store(Stored{}, path).ok());
}

}  // namespace
}  // namespace tavrin
