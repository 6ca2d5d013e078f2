/*
 * Checks how the Java runtime manifest and index are decoded and which paths may lie under a
 * runtime's root. The decoding tests feed JSON literals to the decoders and compare the resulting
 * maps or the exact error text. The name and link tests judge strings alone. The last test builds
 * real directories and symlinks in a sandbox home, because there the answer depends on where links
 * on disk lead.
 */
#include "game/java/runtime_manifest.h"

#include <gtest/gtest.h>

#include "fixtures/home_sandbox.h"
#include "game/java/runtime_root.h"

namespace tavrin {
namespace {

// In `bin/java` the type comes after the fields whose meaning it decides, so the decoder must hold
// those back until the variant is known. The unknown field `extra` and the incomplete `lzma`
// download are passed over.
TEST(RuntimeManifest, EntriesAreToldApartByTheirTypeWhereverItStands) {
  auto m = decode_runtime_manifest(R"({"files":{
    "bin": {"type": "directory", "extra": [1]},
    "bin/java": {"downloads": {"lzma": {"url": "u2"},
                               "raw": {"sha1": "ab", "size": 5, "url": "http://h/java"}},
                 "executable": true, "type": "file"},
    "lib/a": {"type": "file", "downloads": {"raw": {"url": "u", "sha1": "s", "size": 0}}},
    "lib/l": {"target": "../bin/java", "type": "link"},
    "lib/l": {"type": "link", "target": "a"}
  }})");
  ASSERT_TRUE(m.ok()) << m.error().text();
  // Five entries are written, but `lib/l` stands twice and fills one slot.
  ASSERT_EQ(m->files.size(), 4u);
  EXPECT_EQ(m->files.at("bin"), RuntimeFile(RuntimeDirectory{}));
  EXPECT_EQ(m->files.at("bin/java"),
            RuntimeFile(RuntimeRegularFile{true, "http://h/java", "ab", 5}));
  EXPECT_EQ(std::get<RuntimeRegularFile>(m->files.at("lib/a")).executable, false);
  EXPECT_EQ(m->files.at("lib/l"), RuntimeFile(RuntimeLink{"a"}));
}

TEST(RuntimeManifest, MalformedEntriesFailTheWholeManifest) {
  // Each document has one defect. A repeated file name is accepted above, but a repeated `type`
  // inside one entry is an error, and a null `executable` is refused although an absent one means
  // false.
  const char* bad[] = {
      R"({})",
      R"({"files":{"a":{}}})",
      R"({"files":{"a":{"type":"socket"}}})",
      R"({"files":{"a":{"type":null}}})",
      R"({"files":{"a":{"type":"directory","type":"directory"}}})",
      R"({"files":{"a":{"type":"file","executable":null,"downloads":{"raw":{"url":"u","sha1":"s","size":1}}}}})",
      R"({"files":{"a":{"type":"file","downloads":{}}}})",
      R"({"files":{"a":{"type":"file","downloads":{"raw":{"url":"u","sha1":"s","size":-1}}}}})",
      R"({"files":{"a":{"type":"file","downloads":{"raw":{"url":"u","sha1":"s","size":1.5}}}}})",
      R"({"files":{"a":{"type":"file","downloads":{"raw":{"url":"u","size":1}}}}})",
      R"({"files":{"a":{"type":"link"}}})",
      R"({"files":{"a":{"type":"link","target":7}}})",
      R"({"files":{"a":["directory"]}})",
  };
  for (const char* doc : bad) EXPECT_FALSE(decode_runtime_manifest(doc).ok()) << doc;
  // Column 31 is the entry's closing brace, just after `"socket"` in columns 23 to 30.
  EXPECT_EQ(decode_runtime_manifest(R"({"files":{"a":{"type":"socket"}}})").error().text(),
            "unknown variant `socket`, expected one of `directory`, `file`, `link` at line 1 "
            "column 31");
  // The missing type is known only once the entry ends, hence column 28, its closing brace.
  EXPECT_EQ(decode_runtime_manifest(R"({"files":{"a":{"target":"x"}}})").error().text(),
            "missing field `type` at line 1 column 28");
}

TEST(RuntimeIndex, EveryPlatformMustBeWellFormed) {
  auto idx = decode_runtime_index(R"({
    "linux": {"java-runtime-delta": [{"manifest": {"url": "http://h/1.json", "sha1": "x"},
                                      "version": {"name": "21"}},
                                     {"manifest": {"url": "http://h/2.json"}}],
              "jre-legacy": []},
    "linux": {"java-runtime-delta": [{"manifest": {"url": "http://h/3.json"}}]},
    "mac-os": {}
  })");
  ASSERT_TRUE(idx.ok()) << idx.error().text();
  // The later platform object replaced the earlier one.
  EXPECT_EQ(idx->at("linux").size(), 1u);
  // Merging the two `linux` objects would have left `1.json` first and kept `jre-legacy`.
  EXPECT_EQ(idx->at("linux").at("java-runtime-delta")[0].manifest_url, "http://h/3.json");

  // The `windows-x64` entry has no manifest, and that fails the index although `linux` is well
  // formed.
  EXPECT_FALSE(decode_runtime_index(R"({"linux":{"c":[{"manifest":{"url":"u"}}]},
                                        "windows-x64":{"c":[{"version":{}}]}})")
                   .ok());
}

TEST(RuntimeRoot, NamesMustStayInsideTheRoot) {
  struct Case {
    const char* s;
    bool segment;
    bool relative;
  };
  // Only a whole segment of `.` or `..` is refused, so `..a` is a plain name. A backslash
  // separates nothing, which makes `a\..` one segment.
  const Case names[] = {
      {"java-runtime-delta", true, true},
      {"bin/java", false, true},
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"/bin", false, false},
      {"a//b", false, false},
      {"a/./b", false, false},
      {"a/../b", false, false},
      {"a/", false, false},
      {"..a", true, true},
      {"a\\..", true, true},
  };
  for (const auto& c : names) {
    EXPECT_EQ(is_plain_segment(c.s), c.segment) << c.s;
    EXPECT_EQ(is_plain_relative_path(c.s), c.relative) << c.s;
  }
  // The explicit length keeps the NUL in the view; built from a bare C string it would end at `a`
  // and pass.
  EXPECT_FALSE(is_plain_segment(std::string_view("a\0b", 3)));

  struct Link {
    const char* key;
    const char* target;
    bool inside;
  };
  // Targets count from the directory that holds the link. From `a/b`, `x/../../../y` goes down to
  // depth 3, back up to 0 and ends at `y`; one more `..` leaves the root.
  const Link links[] = {
      {"legal/java.desktop/COPYRIGHT", "../java.base/COPYRIGHT", true},
      {"lib/l", "../bin/java", true},
      {"lib/l", "..", true},
      {"lib/l", "./x/../../y", true},
      {"l", "..", false},
      {"lib/l", "../..", false},
      {"lib/l", "../../runtime/bin/java", false},
      {"lib/l", "/etc/passwd", false},
      {"lib/l", "", false},
      {"a/b/l", "x/../../../y", true},
      {"a/b/l", "x/../../../../y", false},
      {"../l", "x", false},
  };
  for (const auto& c : links)
    EXPECT_EQ(link_target_stays_inside(c.key, c.target), c.inside) << c.key << " -> " << c.target;
}

TEST(RuntimeRoot, ResolvesExistingLinksOnDisk) {
  test::HomeSandbox home;
  namespace fs = std::filesystem;
  const fs::path root = home.home() / "runtimes" / "comp";
  fs::create_directories(root / "bin");
  fs::create_directories(home.home() / "outside");
  fs::create_symlink("../../outside", root / "out");
  fs::create_symlink("bin", root / "in");
  RuntimeRoot r(root);
  EXPECT_TRUE(r.contains(root / "bin" / "java"));
  EXPECT_TRUE(r.contains(root / "in" / "java"));
  EXPECT_TRUE(r.contains(root / "missing" / "deeper"));
  EXPECT_FALSE(r.contains(root / "out" / "x"));
  EXPECT_FALSE(r.contains(root / "missing" / ".." / ".." / "x"));
  // `comp2` begins with the text `comp` but is a sibling, so a comparison of string prefixes would
  // be wrong.
  EXPECT_FALSE(r.contains(home.home() / "runtimes" / "comp2"));
  // Dangling links count: writing through one creates its target.
  fs::create_symlink("../../outside/none", root / "dangling");
  EXPECT_FALSE(r.contains(root / "dangling"));
  fs::create_symlink("loop", root / "loop");
  EXPECT_FALSE(r.contains(root / "loop" / "x"));
  // Parent segments apply to where the links before them lead.
  fs::create_directories(root / "a" / "b");
  fs::create_symlink("../..", root / "a" / "b" / "c");
  EXPECT_TRUE(r.contains(root / "a" / "b" / "c" / "bin"));
  // `c` leads to the root, so `c/..` is the root's parent. Cancelling `c/..` as text would give
  // `a/b/x`, which looks inside.
  EXPECT_FALSE(r.contains(root / "a" / "b" / "c" / ".." / "x"));
}

}  // namespace
}  // namespace tavrin
