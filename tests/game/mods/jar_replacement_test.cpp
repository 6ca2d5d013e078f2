#include "game/mods/jar_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "fixtures/home_sandbox.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

Names names_in(const fs::path& dir) {
  Names names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// What a crash can leave, and what the next listing or launch makes of it. A note is trusted
// only to remove a plain jar of the folder other than the new one, and only once the new one
// is there; every note goes.
TEST(JarReplacement, FinishingOffWhatACrashLeft) {
  test::HomeSandbox sandbox;
  const fs::path dir = sandbox.home() / "mods";
  struct Case {
    std::string name;
    Names files;       // beside the note of new.jar
    std::string note;  // naming the old file
    Names after;
  };
  const Case cases[] = {
      {"both there", {"old.jar", "new.jar"}, "old.jar", {"new.jar"}},
      {"new one never came", {"old.jar", "new.jar.part"}, "old.jar", {"old.jar", "new.jar.part"}},
      {"old one gone already", {"new.jar"}, "old.jar", {"new.jar"}},
      {"the new file itself", {"new.jar"}, "new.jar", {"new.jar"}},
      {"outside the folder", {"new.jar"}, "../outside.jar", {"new.jar"}},
      {"cut short", {"old.jar", "new.jar"}, "", {"old.jar", "new.jar"}},
      {"too long", {"old.jar", "new.jar"}, std::string(5000, 'x') + ".jar", {"old.jar", "new.jar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sandbox.home());
    fs::create_directories(dir);
    test::write_file(sandbox.home() / "outside.jar", "keep");
    for (const auto& f : c.files) test::write_file(dir / f, f);
    test::write_file(replacement_note(dir, "new.jar"), c.note);
    finish_replacements(dir);
    EXPECT_EQ(names_in(dir), c.after);
    EXPECT_TRUE(fs::exists(sandbox.home() / "outside.jar"));
  }

  // A pipe in the note's place holds nothing up, and a note written by begin_replacement reads
  // back.
  fs::remove_all(dir);
  fs::create_directories(dir);
  test::write_file(dir / "old.jar", "o");
  test::write_file(dir / "new.jar", "n");
  ASSERT_EQ(::mkfifo(replacement_note(dir, "b.jar").c_str(), 0600), 0);
  ASSERT_TRUE(begin_replacement(dir, "old.jar", "new.jar"));
  finish_replacements(dir);
  EXPECT_EQ(names_in(dir), (Names{"new.jar"}));
}

}  // namespace
}  // namespace tavrin
