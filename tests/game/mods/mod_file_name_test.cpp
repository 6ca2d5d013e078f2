/*
 * Puts one table of names through valid_mod_file_name and checks which are accepted, and that an
 * accepted name comes back unchanged. The rows show that the length limit counts bytes, not
 * characters.
 */
#include "game/mods/mod_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

TEST(ModFileName, Rule) {
  using namespace std::string_literals;
  std::string accents;
  // é takes two bytes in UTF-8, so 98 of them leave exactly the four bytes of ".jar" under the
  // limit of 200.
  for (int i = 0; i < 98; ++i) accents += "é";  // 196 bytes
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"Mod.JAR", true},
      {"sodium-fabric-0.5.8.jar", true},
      {"mon mod é à.jar", true},
      {"x.Jar", true},
      {".jar", false},
      {".mod.jar", false},
      {"x.jar.zip", false},
      {"x.ja", false},
      {"jar", false},
      {"", false},
      {"dir/x.jar", false},
      {"C:x.jar", false},
      {"a\\b.jar", false},
      {std::string(196, 'a') + ".jar", true},   // 200 bytes
      {std::string(197, 'a') + ".jar", false},  // 201 bytes
      {accents + ".jar", true},                 // 200 bytes, 102 characters
      {accents + "a.jar", false},               // 201 bytes
      // The C file API would stop at the NUL and write "a.jar" instead.
      {"a.jar\0.jar"s, false},
      {"evil\n.jar", false},
      {"tab\t.jar", false},
      {"del\x7f.jar", false},
      {"bad\xff.jar", false},
      {"cut\xC3.jar", false},
  };
  for (const auto& c : cases) {
    const auto got = valid_mod_file_name(c.name);
    EXPECT_EQ(got.has_value(), c.ok) << c.name;
    // A refused name gives an empty optional, so there is a value to compare only here.
    if (got) {
      EXPECT_EQ(*got, c.name);
    }
  }
}

}  // namespace
}  // namespace tavrin
