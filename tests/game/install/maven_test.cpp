/*
 * Checks the pure text and list helpers behind library handling: a coordinate becomes a repository
 * path or a comparison key, two library lists are merged by that key, and a digest reply is cut
 * down to its first word. Each test runs on its own data and they share no state, so their order
 * does not matter. The key and merge tests are linked, because the merge gets a key set built with
 * library_key.
 */
#include "game/install/maven.h"

#include <gtest/gtest.h>

#include "game/install/install_game.h"

namespace tavrin {
namespace {

TEST(MavenTest, PathOfCoordinate) {
  struct Case {
    const char* coordinate;
    std::optional<std::string> path;
  };
  for (const auto& c : {
           Case{"a.b:c:1.0", "a/b/c/1.0/c-1.0.jar"},
           Case{"a.b:c:1.0:natives-linux", "a/b/c/1.0/c-1.0-natives-linux.jar"},
           Case{"a.b:c:1.0@zip", "a/b/c/1.0/c-1.0.zip"},
           Case{"a.b:c:1.0:x@tar.gz", "a/b/c/1.0/c-1.0-x.tar.gz"},
           Case{"org.x:art.y:1.2.3",
                "org/x/art.y/1.2.3/art.y-1.2.3.jar"},  // dots kept past the group
           Case{"a.b:c", std::nullopt}, Case{"a:b:c:d:e", std::nullopt},
           Case{"a::1", "a//1/-1.jar"},  // empty pieces count
       })
    EXPECT_EQ(maven_path(c.coordinate), c.path) << c.coordinate;
}

TEST(MavenTest, KeyOfCoordinate) {
  struct Case {
    const char* coordinate;
    const char* key;
  };
  // The third piece is dropped and the fourth kept, so versions compare equal while natives stay
  // apart. In a.b:c:1.0@zip the suffix disappears together with the version it is attached to.
  for (const auto& c : {
           Case{"a.b:c:1.0", "a.b:c"},
           Case{"a.b:c:2.0", "a.b:c"},
           Case{"a.b:c:1.0:natives-linux", "a.b:c:natives-linux"},
           Case{"a.b:c", "a.b:c"},
           Case{"a.b:c:1.0@zip", "a.b:c"},
           Case{"a:b:1:c@zip", "a:b:c@zip"},  // the suffix stays
           Case{"a:b:1:c:d", "a:b:c"},
           Case{"plain", "plain"},
       })
    EXPECT_EQ(library_key(c.coordinate), c.key) << c.coordinate;
}

TEST(MavenTest, FabricLibrariesReplaceVanillaOnesOfTheSameKey) {
  auto lib = [](const char* name) { return Library{name, {}, {}, {}, {}, {}}; };
  const std::vector<Library> fabric = {lib("g:a:2"), lib("f:x:1"), lib("f:x:1")};
  const std::vector<Library> vanilla = {lib("g:a:1"), lib("g:a:1:natives-linux"), lib("v:w:3")};
  std::set<std::string> keys;
  for (const auto& l : fabric) keys.insert(library_key(l.name));
  std::vector<std::string> names;
  for (const Library* l : merged_libraries(fabric, vanilla, keys)) names.push_back(l->name);
  // Keys only filter the vanilla list: g:a:1 goes because g:a is taken, while the repeated f:x:1
  // inside the fabric list survives twice.
  EXPECT_EQ(names,
            (std::vector<std::string>{"g:a:2", "f:x:1", "f:x:1", "g:a:1:natives-linux", "v:w:3"}));
}

TEST(MavenTest, FirstWordOfADigestReply) {
  struct Case {
    std::string body;
    std::string word;
  };
  for (const auto& c : {
           Case{"0123abcd  asm-9.7.jar\n", "0123abcd"},
           Case{"\r\n\t0123abcd\n", "0123abcd"},
           Case{"0123abcd", "0123abcd"},
           Case{"", ""},
           Case{" \n\t ", ""},
           Case{"\u00a0\u3000abc\u2003def", "abc"},  // white space in the Unicode sense
           Case{"ab\u00e9cd ef", "ab\u00e9cd"},
       })
    EXPECT_EQ(first_word(c.body), c.word) << c.body;
}

}  // namespace
}  // namespace tavrin
