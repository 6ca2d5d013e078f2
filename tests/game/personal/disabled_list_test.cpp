// The switched-off list through updates, whole or cut short: each name listed once, and a name
// listed in advance for a file that never came taken out again.
#include "game/personal/disabled_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "fixtures/home_sandbox.h"
#include "game/personal/personal_mods.h"
#include "support/crypto.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using List = std::vector<std::string>;
using Names = std::set<std::string>;

class ListInMemory final : public DisabledModList {
 public:
  explicit ListInMemory(List list) : list(std::move(list)) {}
  ListSave change(const std::function<bool(List&)>& edit) override {
    (void)edit(list);
    return {};
  }
  List snapshot() override { return list; }
  List list;
};

TEST(DisabledList, AnUpdateLeavesOneEntryPerName) {
  struct Case {
    const char* name;
    List before;
    List listed;   // after list_after(O, N)
    List renamed;  // after rename_listed(O, N) on `listed`
  };
  const Case cases[] = {
      {"switched off", {"a", "O", "z"}, {"a", "O", "N", "z"}, {"a", "N", "z"}},
      {"switched on", {"a"}, {"a"}, {"a"}},
      {"listed twice", {"x", "O", "y", "O"}, {"x", "O", "N", "y", "O"}, {"x", "N", "y"}},
      {"the new name listed already", {"N", "O"}, {"N", "O"}, {"N"}},
      {"multiplied by an earlier release",
       {"O", "N", "O", "N", "x"},
       {"O", "N", "O", "N", "x"},
       {"N", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    List list = c.before;
    const bool added = list_after(list, "O", "N");
    EXPECT_EQ(added, list != c.before);
    EXPECT_EQ(list, c.listed);
    rename_listed(list, "O", "N");
    EXPECT_EQ(list, c.renamed);
  }

  // Updates that a quit cut short (listed in advance, never renamed), each followed by one
  // that completed, back and forth between two names.
  List list = {"a", "O", "z"};
  for (int round = 0; round < 12; ++round) {
    for (const auto& [from, to] : {std::pair{"O", "N"}, std::pair{"N", "O"}}) {
      list_after(list, from, to);
      list_after(list, from, to);
      rename_listed(list, from, to);
    }
    ASSERT_EQ(list.size(), 3u) << "round " << round;
  }
  EXPECT_EQ(list, (List{"a", "O", "z"}));
}

// (list, note, files) to (list, files): what a listing makes of the note of an update from
// O.jar to N.jar. Each file holds its own name; the note's N.jar is a file holding "N.jar".
TEST(DisabledList, AListingBringsTheListToHowEachUpdateEnded) {
  test::HomeSandbox sandbox;
  const fs::path dir = sandbox.home() / "personal-mods";
  const std::string note =
      format_replacement_note({"O.jar", NewJar{5, crypto::sha512_hex("N.jar")}});
  struct Case {
    const char* name;
    List list;
    std::string note;  // none when empty
    Names files;
    List list_after;
    Names files_after;
  };
  const Case cases[] = {
      {"cut before the file came",
       {"a", "O.jar", "N.jar", "z"},
       note,
       {"O.jar", "N.jar.part"},
       {"a", "O.jar", "z"},
       {"O.jar", "N.jar.part"}},
      {"cut before the name was listed", {"O.jar"}, note, {"O.jar"}, {"O.jar"}, {"O.jar"}},
      {"a mod switched on, its new name switched off apart",
       {"N.jar"},
       note,
       {"O.jar"},
       {"N.jar"},
       {"O.jar"}},
      {"an earlier release's note, cut before the file came",
       {"O.jar", "N.jar"},
       "O.jar",
       {"O.jar"},
       {"O.jar"},
       {"O.jar"}},
      {"cut once the file came",
       {"a", "O.jar", "N.jar", "z"},
       note,
       {"O.jar", "N.jar"},
       {"a", "N.jar", "z"},
       {"N.jar"}},
      {"cut once the old one went", {"O.jar", "N.jar"}, note, {"N.jar"}, {"N.jar"}, {"N.jar"}},
      {"cut once the list was renamed", {"N.jar"}, note, {"N.jar"}, {"N.jar"}, {"N.jar"}},
      {"multiplied by an earlier release",
       {"O.jar", "N.jar", "O.jar", "N.jar", "x"},
       note,
       {"O.jar", "N.jar"},
       {"N.jar", "x"},
       {"N.jar"}},
      {"another jar of the new name",
       {"O.jar", "N.jar"},
       format_replacement_note({"O.jar", NewJar{3, crypto::sha512_hex("new")}}),
       {"O.jar", "N.jar"},
       {"O.jar", "N.jar"},
       {"O.jar", "N.jar"}},
      {"no note", {"O.jar", "N.jar"}, "", {"O.jar"}, {"O.jar", "N.jar"}, {"O.jar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& f : c.files) test::write_file(dir / f, f);
    if (!c.note.empty()) test::write_file(replacement_note(dir, "N.jar"), c.note);
    ListInMemory disabled(c.list);
    ReplacementsInFlight in_flight;
    finish_personal_replacements(dir, in_flight, disabled);
    EXPECT_EQ(disabled.list, c.list_after);
    Names left;
    for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename());
    EXPECT_EQ(left, c.files_after);
  }
}

}  // namespace
}  // namespace tavrin
