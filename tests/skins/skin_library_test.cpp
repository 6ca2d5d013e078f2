// The skin library on disk, through the page's commands where the flow matters.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "fixtures/command_harness.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/skin_images.h"
#include "fixtures/test_context.h"
#include "skins/skin_image.h"
#include "skins/skin_library.h"
#include "skins/skin_listing.h"
#include "store/app_state.h"
#include "support/crypto.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::png_image;

// The refusal text exactly as the add_skin command must answer it, accents and multiplication sign
// included.
const std::string kInvalidSkin =
    "Ce fichier n'est pas un skin Minecraft : il faut une image .png de 64×64 pixels.";

TEST(SkinImage, AcceptsOnlySkinSizedPngs) {
  // Byte 1 of a PNG file is the 'P' of its signature, so this image has an accepted size and only
  // its signature is wrong.
  std::string bad_signature = png_image(64, 64);
  bad_signature[1] = 'Q';
  // The size is read from the start of the file: 8 signature bytes, 4 for the chunk length, 4 for
  // the type IHDR, then 4 each for width and height. That makes 24 bytes, so a 23-byte file loses
  // the last byte of its height and is refused, while whatever follows byte 24 is not examined.
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"64x64", png_image(64, 64), true},
      {"64x32", png_image(64, 32), true},
      {"header only, 24 bytes", png_image(64, 64, 24), true},
      {"64x64 header, anything after", png_image(64, 64, 4000, '\0'), true},
      {"largest accepted", png_image(64, 64, 262'144), true},
      {"64x48", png_image(64, 48), false},
      {"128x128", png_image(128, 128), false},
      {"32x64", png_image(32, 64), false},
      {"23 bytes", png_image(64, 64, 24).substr(0, 23), false},
      {"empty", "", false},
      {"one byte too large", png_image(64, 64, 262'145), false},
      {"not a PNG signature", bad_signature, false},
  };
  for (const auto& c : cases) {
    auto r = check_skin_image(c.bytes);
    EXPECT_EQ(r.ok(), c.ok) << c.what;
    // Only a failed result holds an error to compare, so the accepted cases stop at the check
    // above.
    if (!r.ok()) {
      EXPECT_EQ(r.error(), SkinError::invalid_skin()) << c.what;
    }
  }
}

TEST(SkinImage, IdentifierIsTheFirstEightBytesOfTheSha1) {
  // Eight bytes give 16 lowercase hex digits, the first 16 of the full digest.
  EXPECT_EQ(skin_id("abc"), "a9993e364706816a");  // SHA-1 a9993e36 4706816a ba3e2571 ...
  EXPECT_TRUE(is_skin_id("a9993e364706816a"));
  // Length and alphabet are both checked: 15 and 17 digits fail, and so do capitals.
  // "a9993e36470681/a" has the right 16 characters, so only the check of each character refuses
  // its slash.
  for (const char* id : {"", "A9993E364706816A", "a9993e364706816", "a9993e364706816a0",
                         "../../../../etc/x", "a9993e36470681/a", "default-steve"})
    EXPECT_FALSE(is_skin_id(id)) << id;
}

// The order of the steps shows in the results. Outer blanks go first, then every trailing ".png",
// and blanks uncovered by that second step stay, as in "blank before ". The suffix is matched in
// lower case only, the result is cut to 32 characters, and an empty result becomes "Skin".
TEST(SkinName, CleaningRules) {
  const std::string forty(40, 'a');
  // The limit counts characters, not bytes: "é" takes two bytes in UTF-8, so the expected name is
  // 32 characters in 33 bytes. A cut at 32 bytes would lose the last 'b'.
  const std::string accented = "é" + std::string(31, 'b') + "cdef";  // 36 characters
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  Mon skin.png  ", "Mon skin"},
      {"double.png.png", "double"},
      {"upper.PNG", "upper.PNG"},
      {"blank before .png", "blank before "},
      {"\u00a0\u3000tabs\t\n", "tabs"},
      {"   ", "Skin"},
      {".png", "Skin"},
      {"", "Skin"},
      {forty, std::string(32, 'a')},
      {accented, "é" + std::string(31, 'b')},
      {"png", "png"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_skin_name(c.in), c.out) << c.in;
}

TEST(SkinEntry, CompactJsonWithDataUrl) {
  // The escape \x89 ends before 'P', which is no hex digit, so the image is the four bytes 89 50
  // 4E 47. Four bytes need six base64 digits and two '=' of padding.
  SkinEntry e{"0123456789abcdef", "Nom \"é\"", "slim", png_data_url("\x89PNG")};
  EXPECT_EQ(e.texture, "data:image/png;base64,iVBORw==");
  EXPECT_EQ(
      serialize_skin_entry(e),
      R"({"id":"0123456789abcdef","name":"Nom \"é\"","model":"slim","texture":"data:image/png;base64,iVBORw=="})");
}

// A sandboxed data directory with the skin commands behind the dispatcher.
struct Library {
  // Starts from an empty Stored, with launcher.json and the skins folder both under the sandbox's
  // data root.
  Library() : state(sandbox.data_root() / "launcher.json", sandbox.data_root(), Stored{}) {}
  static std::string bytes_json(const std::string& bytes) {
    auto list = nlohmann::json::array();
    // Going through unsigned char keeps bytes above 127 positive: 0x89 is listed as 137, not -119.
    for (unsigned char c : bytes) list.push_back(c);
    return list.dump();
  }
  test::Answer add(const std::string& bytes, const std::string& name, const std::string& model) {
    // The name passes through the JSON library so that quotes and accents in it are escaped as
    // needed. The model is pasted in as it is, so callers must pass one that needs no escaping.
    return harness.call("add_skin", R"({"bytes":)" + bytes_json(bytes) + R"(,"name":)" +
                                        nlohmann::json(name).dump() + R"(,"model":")" + model +
                                        R"("})");
  }
  fs::path dir() const { return sandbox.data_root() / "skins"; }
  fs::path index() const { return dir() / "index.json"; }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    // With an error code the iterator gives an empty list for a missing folder instead of
    // throwing.
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(dir(), ec)) out.push_back(f.path().filename());
    // Directory order is unspecified, so the names are sorted before a test compares them.
    std::sort(out.begin(), out.end());
    return out;
  }

  // The order of these members matters: state is built from the sandbox's paths, ctx points at
  // state and harness takes ctx. Destruction runs the other way, so the folder outlives its users.
  test::HomeSandbox sandbox;
  AppState state;
  test::TestContext ctx{{.app_state = &state}};
  test::CommandHarness harness{ctx};
};

TEST(SkinLibrary, AddWritesImageAndIndexAndRepliesTheEntry) {
  Library lib;
  const std::string image = png_image(64, 32, 100);
  const std::string id = skin_id(image);
  auto a = lib.add(image, " Mon skin.png", "slim");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_TRUE(a.sync);
  EXPECT_EQ(a.json, serialize_skin_entry({id, "Mon skin", "slim", png_data_url(image)}));
  EXPECT_EQ(test::read_file(lib.dir() / (id + ".png")), image);
  // The index is written with two-space indentation and no newline at the end; the comparison
  // covers every byte.
  EXPECT_EQ(test::read_file(lib.index()),
            "[\n  {\n    \"id\": \"" + id +
                "\",\n    \"name\": \"Mon skin\",\n    \"model\": \"slim\"\n  }\n]");
}

TEST(SkinLibrary, SameImageTwiceKeepsOneFileAndOneEntryAtTheEnd) {
  Library lib;
  const std::string first = png_image(64, 64, 80, 'a');
  const std::string other = png_image(64, 64, 80, 'b');
  ASSERT_TRUE(lib.add(first, "Premier", "classic").ok);
  ASSERT_TRUE(lib.add(other, "Autre", "classic").ok);
  // The identifier comes from the bytes alone, so this add meets the existing entry despite its
  // new name and model. The old entry goes and the new one is appended, which moves it behind
  // "Autre".
  auto again = lib.add(first, "Encore", "slim");
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(nlohmann::json::parse(again.json)["id"], skin_id(first));
  EXPECT_EQ(load_skin_index(lib.sandbox.data_root()),
            (std::vector<IndexEntry>{{skin_id(other), "Autre", "classic"},
                                     {skin_id(first), "Encore", "slim"}}));
  // Comparing the whole folder also shows that no temporary or backup file is left behind. The
  // identifiers are hashes, so their order is only known after sorting.
  std::vector<std::string> expected{skin_id(first) + ".png", skin_id(other) + ".png", "index.json"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lib.files(), expected);
}

TEST(SkinLibrary, RefusedImageWritesNothing) {
  Library lib;
  auto a = lib.add(png_image(128, 128), "Grand", "classic");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text(), kInvalidSkin);
  // The image is checked before anything is created, so even the skins folder must be absent.
  EXPECT_FALSE(fs::exists(lib.dir()));
}

TEST(SkinLibrary, RenameChangesTheEntryAndRepliesTheCleanedName) {
  Library lib;
  const std::string image = png_image(64, 64);
  ASSERT_TRUE(lib.add(image, "Avant", "classic").ok);
  auto r =
      lib.harness.call("rename_skin", R"({"id":")" + skin_id(image) + R"(","name":" Après.png "})");
  ASSERT_TRUE(r.ok) << r.json;
  // The reply is a JSON string, quotes included, holding the cleaned name that was stored.
  EXPECT_EQ(r.json, R"("Après")");
  EXPECT_EQ(load_skin_index(lib.sandbox.data_root()),
            (std::vector<IndexEntry>{{skin_id(image), "Après", "classic"}}));
}

TEST(SkinLibrary, UnknownIdsTouchNothing) {
  Library lib;
  const std::string image = png_image(64, 64);
  ASSERT_TRUE(lib.add(image, "Gardé", "classic").ok);
  // An image file that no entry names stays, even under the id asked for.
  const std::string stray = "00000000000000aa";
  test::write_file(lib.dir() / (stray + ".png"), "stray");
  const auto index_before = test::read_file(lib.index());
  // Rewriting the index with the same content would pass a comparison of bytes; the modification
  // time reveals it.
  const auto time_before = fs::last_write_time(lib.index());

  auto r = lib.harness.call("rename_skin", R"({"id":")" + stray + R"(","name":"Nouveau.png"})");
  // An unknown identifier is not an error: rename still answers with the cleaned name, and remove
  // answers null.
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.json, R"("Nouveau")");
  auto d = lib.harness.call("remove_skin", R"({"id":")" + stray + R"("})");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.json, "null");

  EXPECT_EQ(test::read_file(lib.index()), index_before);
  EXPECT_EQ(fs::last_write_time(lib.index()), time_before);
  EXPECT_EQ(test::read_file(lib.dir() / (stray + ".png")), "stray");
  EXPECT_TRUE(fs::exists(lib.dir() / (skin_id(image) + ".png")));
}

TEST(SkinLibrary, RemoveDeletesEntryAndImageAndToleratesAMissingImage) {
  Library lib;
  const std::string a = png_image(64, 64, 64, 'a'), b = png_image(64, 64, 64, 'b');
  ASSERT_TRUE(lib.add(a, "A", "classic").ok);
  ASSERT_TRUE(lib.add(b, "B", "slim").ok);
  ASSERT_TRUE(lib.harness.call("remove_skin", R"({"id":")" + skin_id(a) + R"("})").ok);
  EXPECT_FALSE(fs::exists(lib.dir() / (skin_id(a) + ".png")));
  // The image disappears without the library knowing. Removing the skin must still succeed and
  // drop its entry, or the entry could never be cleared.
  fs::remove(lib.dir() / (skin_id(b) + ".png"));
  auto r = lib.harness.call("remove_skin", R"({"id":")" + skin_id(b) + R"("})");
  ASSERT_TRUE(r.ok) << r.json;
  // Removing the last entry leaves an index holding an empty array, not a missing file.
  EXPECT_EQ(test::read_file(lib.index()), "[]");
}

TEST(SkinLibrary, DamagedIndexIsEmptyAndAddKeepsTheOldFileAside) {
  Library lib;
  // The array breaks off after a comma. The entry before the break is complete, yet it is not
  // recovered.
  const std::string damaged = R"([{"id":"0123456789abcdef","name":"Vieux","model":"classic"},)";
  test::write_file(lib.index(), damaged);
  EXPECT_TRUE(load_skin_index(lib.sandbox.data_root()).empty());

  // Both commands see an empty library and find nothing to change, so they do not write. Saving
  // here would replace the damaged file and lose what could still be repaired by hand.
  ASSERT_TRUE(lib.harness.call("rename_skin", R"({"id":"0123456789abcdef","name":"x"})").ok);
  ASSERT_TRUE(lib.harness.call("remove_skin", R"({"id":"0123456789abcdef"})").ok);
  EXPECT_EQ(test::read_file(lib.index()), damaged);

  const std::string image = png_image(64, 64);
  ASSERT_TRUE(lib.add(image, "Nouveau", "slim").ok);
  // An add has to write the index, so the unreadable content is first kept under the .bak name.
  EXPECT_EQ(test::read_file(lib.dir() / "index.json.bak"), damaged);
  EXPECT_EQ(load_skin_index(lib.sandbox.data_root()),
            (std::vector<IndexEntry>{{skin_id(image), "Nouveau", "slim"}}));
}

TEST(SkinLibrary, IndexReadingIsStrict) {
  Library lib;
  // Each document has a single defect, and one is enough to make the whole index read as empty. A
  // repeated key is refused even when both values are equal.
  const char* bad[] = {
      R"([{"id":"0123456789abcdef","name":"a"}])",                                      // missing
      R"([{"id":"0123456789abcdef","id":"0123456789abcdef","name":"a","model":"b"}])",  // twice
      R"([{"id":"0123456789abcdef","name":1,"model":"b"}])",                            // type
      R"([{"id":"0123456789abcdef","name":"a","model":"b"}] x)",                        // trailing
      R"({"id":"0123456789abcdef","name":"a","model":"b"})",                            // no array
  };
  for (const char* doc : bad) {
    test::write_file(lib.index(), doc);
    EXPECT_TRUE(load_skin_index(lib.sandbox.data_root()).empty()) << doc;
  }
  // Key order, unknown keys and blanks around the array are all accepted. The model is not limited
  // to "classic" or "slim" at this stage: "b" is read back unchanged.
  test::write_file(lib.index(),
                   R"( [{"model":"b","extra":[1,{}],"name":"a","id":"0123456789abcdef"}] )");
  EXPECT_EQ(load_skin_index(lib.sandbox.data_root()),
            (std::vector<IndexEntry>{{"0123456789abcdef", "a", "b"}}));
}

TEST(SkinLibrary, SavedIndexReadsAndWritesBackToTheSameBytes) {
  Library lib;
  const std::string sample =
      "[\n  {\n    \"id\": \"0123456789abcdef\",\n    \"name\": \"Zoé \\\"z\\\" \\\\\",\n"
      "    \"model\": \"slim\"\n  },\n  {\n    \"id\": \"fedcba9876543210\",\n"
      "    \"name\": \"Skin\",\n    \"model\": \"classic\"\n  }\n]";
  test::write_file(lib.index(), sample);
  const auto entries = load_skin_index(lib.sandbox.data_root());
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_TRUE(save_skin_index(lib.sandbox.data_root(), entries).ok());
  EXPECT_EQ(test::read_file(lib.index()), sample);
}

TEST(SkinLibrary, IdsFromTheIndexNeverBecomeOtherPaths) {
  Library lib;
  // An index edited by hand: its ids name files outside the skins folder.
  const fs::path outside = lib.sandbox.data_root() / "launcher.png";
  test::write_file(outside, "not a skin");
  // Joined to the skins folder with ".png" added, this identifier would lead to the launcher.png
  // written above.
  test::write_file(lib.index(), R"([{"id":"../launcher","name":"Piège","model":"classic"}])");

  EXPECT_TRUE(library_skins(lib.sandbox.data_root()).empty());
  auto r = lib.harness.call("remove_skin", R"({"id":"../launcher"})");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(test::read_file(outside), "not a skin");
  // The entry can still be removed from the index; only the file it points to is left alone.
  EXPECT_EQ(test::read_file(lib.index()), "[]");
}

}  // namespace
}  // namespace tavrin
