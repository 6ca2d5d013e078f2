/*
 * Compares the URL parser with node's on a long table of inputs, and checks fixed answers that
 * need no node. cases() builds the table and ours() turns a parse result into the JSON value node
 * would give. The comparison writes the inputs and a small script to a temporary directory, runs
 * node through a shell and matches its output by position, so both sides must keep the table's
 * order. Smaller tests cover unsupported inputs, scheme extraction and resolution against one
 * base.
 */
#include "support/web_url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::web_url {
namespace {

using namespace std::string_literals;

constexpr const char* kBase = "https://modrinth.com/";

struct Case {
  std::string input;
  std::optional<std::string> base;  // none: parsed as an absolute URL
};

// Relative references against the description base, and absolute addresses as links carry
// them: every state of the parser, the host forms, ports, dot segments and encode sets.
std::vector<Case> cases() {
  // The base path is a bare slash, so dot segments cannot climb above it: "../..//a" ends as the
  // path "//a". Some rows sit on both sides of a limit: port 65535 parses and 65536 fails, and
  // 4294967295 is the largest IPv4 address written as one number while 4294967296 is one too many.
  const std::vector<std::string> relative = {
      "",
      "foo",
      "foo/bar",
      "/foo",
      "?q=1",
      "#frag",
      "../..//a",
      "./a/./b/../c",
      "%2e%2E/x",
      ".%2e/x",
      "a/%2e",
      "a/%2e%2E",
      "/a/b/../../../c",
      "/a/..",
      "/a/.",
      "..",
      ".",
      "a/..%2F",
      "/%2e%2e/b",
      "//example.com/x",
      "//EXAMPLE.com:443/x",
      "//example.com:8080",
      "//example.com:65535/",
      "//example.com:65536/",
      "//example.com:99999999999999999999/",
      "//example.com:0000000443/",
      "//example.com:/",
      "//example.com:0/",
      "//example.com:12a/",
      "//user:pa ss@host/",
      "//user@host:99/p",
      "//@host",
      "//a@b@c/",
      "//:@host/",
      "//a:b:c@host/",
      "//us%er@host/",
      "//[::1]@host/",
      "\\\\evil.com/x",
      "/\\evil.com",
      "\\x",
      "\\\\\\/host",
      " \t/foo \n",
      "\x01/foo\x1f",
      "fo\to",
      "f\no",
      "h\r\nttp://x",
      "foo bar",
      "ä",
      "€/x?é#ü",
      "?a b'\"<>#c d\"<>`",
      "#a b`\"<>{}",
      "{}^`|",
      "x?{}^`'|",
      "//0x7f.1/",
      "//127.0.0.1./",
      "//1.2.3.4.5/",
      "//1.2.3.256/",
      "//4294967295/",
      "//4294967296/",
      "//0x100000000/",
      "//09/",
      "//0x/",
      "//foo.0x/",
      "//foo.09/",
      "//0300.0250.0.1/",
      "//1.2.3/",
      "//1.2/",
      "//1/",
      "//a.1/",
      "//1.a/",
      "//a..b/",
      "//.../",
      "//..1/",
      "//[::1]/",
      "//[1:0:0:0:0:0:0:1]/",
      "//[::ffff:192.168.0.1]/",
      "//[1::2::3]/",
      "//[::1.2.3.4.5]/",
      "//[::1.2.3.04]/",
      "//[::1.2.3]/",
      "//[0:0:1:0:0:0:0:0]/",
      "//[1:0:0:2:0:0:0:3]/",
      "//[1:2:3:4:5:6:7:8:9]/",
      "//[1:2:3:4:5:6:7]/",
      "//[12345::]/",
      "//[:1]/",
      "//[1:]/",
      "//[::]:8080/",
      "//[",
      "//]",
      "//[::1]x/",
      "//a b/",
      "//a%20b/",
      "//a%2Fb/",
      "//%41.com/",
      "//a^b/",
      "//a|b/",
      "//a%/",
      "//a<b/",
      "//a\x7f/",
      "//",
      "///x",
      "////x",
      "//host?x",
      "//host#x",
      "1a:b",
      "-a:b",
      "?",
      "#",
      "/?#",
  };
  const std::vector<std::string> absolute = {
      "https://x/",
      "HTTPS://EXAMPLE.COM",
      "hTtP://Example.com:80/a/../b",
      "http:foo",
      "http:/foo",
      "http:\\\\foo\\bar",
      "http:",
      "https://",
      "https:///x",
      "http://a:99999/",
      "http://a b/",
      "http://a%zz/",
      "http://a%00/",
      "https://[::1]:65536/",
      "http://ex ample/",
      "ftp://[::1]:21/",
      "ftp://user:pw@host:2121/dir;type=a",
      "mailto:a@b",
      "MAILTO:a@b?subject=x y",
      "tel:+33 1 23",
      "javascript:alert(1)",
      "irc://a b/",
      "irc://host:70000/",
      "irc://[::1/",
      "irc://[::1]:6667/#chan",
      "ircs://irc.example.org/chan",
      "data:text/html,x",
      "wtai://wp/mc;1",
      "sms:+1?body=x",
      "magnet:?xt=urn:btih:abc",
      "xmpp:a@b",
      "ssh://user@host:22/",
      "news:comp.lang",
      "url:x",
      "geo:1,2",
      "webcal://host/cal.ics",
      "custom://host:99999/",
      "custom://ho^st/",
      "custom://%zz/",
      "custom:/..//p",
      "a+b-c.d:x",
  };
  std::vector<Case> all;
  for (const auto& r : relative) all.push_back({r, kBase});
  for (const auto& r : {"foo"s, "../x"s, "?q"s, "#f"s, ""s, "//h/p"s}) {
    all.push_back({r, "https://h.example:8443/dir/page?q#f"s});
  }
  for (const auto& a : absolute) all.push_back({a, std::nullopt});
  return all;
}

// Our result as node would print it: the href, or null for a failure. Unsupported inputs
// (file URLs, international domains) are nothing: they are not compared.
std::optional<nlohmann::json> ours(const Case& c) {
  Result<Url, UrlError> url = fail(UrlError::invalid);
  if (c.base) {
    auto base = parse(*c.base);
    // This text is neither an address nor null, so a base that fails to parse shows up as a
    // mismatch.
    if (!base.ok()) return nlohmann::json("bad base");
    url = parse(c.input, &*base);
  } else {
    url = parse(c.input);
  }
  if (url.ok()) return nlohmann::json(url->href());
  if (url.error() == UrlError::unsupported) return std::nullopt;
  return nlohmann::json(nullptr);
}

// Returns what the command writes to standard output. A failed popen and a command that prints
// nothing both give an empty string, so callers cannot tell them apart.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// node's URL (the WHATWG parser of its runtime) on the same inputs, as the oracle.
TEST(WebUrl, AgreesWithNode) {
  if (run("command -v node").empty()) GTEST_SKIP() << "node is not installed: no oracle";
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("web_url_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto all = cases();
  nlohmann::json input = nlohmann::json::array();
  for (const auto& c : all) {
    // Each case becomes a two-element array, which the script unpacks as [input, base]; a null
    // base selects the one-argument URL constructor.
    input.push_back({c.input, c.base ? nlohmann::json(*c.base) : nlohmann::json(nullptr)});
  }
  // The unnamed streams end with their statements, which flushes and closes both files before node
  // opens them. dump() throws on invalid UTF-8, so the table's inputs must be valid UTF-8.
  std::ofstream(dir / "cases.json") << input.dump();
  std::ofstream(dir / "oracle.js")
      << "const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
         "console.log(JSON.stringify(cases.map(([input, base]) => {\n"
         "  try { return (base === null ? new URL(input) : new URL(input, base)).href; }\n"
         "  catch (e) { return null; }\n"
         "})));\n";
  const std::string out =
      run("node " + (dir / "oracle.js").string() + " " + (dir / "cases.json").string());
  // Removed before the assertions, since a failing ASSERT returns early and would leave the
  // directory behind.
  std::filesystem::remove_all(dir);
  // With exceptions off, unreadable output becomes a discarded value, so the next assertion fails
  // and prints it.
  const auto expected = nlohmann::json::parse(out, nullptr, false);
  ASSERT_TRUE(expected.is_array()) << out;
  ASSERT_EQ(expected.size(), all.size());
  int compared = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto got = ours(all[i]);
    if (!got) continue;
    ++compared;
    EXPECT_EQ(*got, expected[i]) << "input " << nlohmann::json(all[i].input).dump() << " base "
                                 << all[i].base.value_or("(none)");
  }
  // Demands that no case was skipped: an input reported as unsupported fails the test here, so
  // such inputs belong in the test below.
  EXPECT_EQ(compared, static_cast<int>(all.size()));
}

// The parts left out are reported as such, never guessed.
TEST(WebUrl, UnsupportedParts) {
  auto base = parse(kBase);
  ASSERT_TRUE(base.ok());
  for (const std::string input : {"//café.fr/", "//xn--caf-dma.fr/", "//CAF%C3%89.fr/"}) {
    auto url = parse(input, &*base);
    ASSERT_FALSE(url.ok()) << input;
    EXPECT_EQ(url.error(), UrlError::unsupported) << input;
  }
  auto file = parse("file:///etc/passwd");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), UrlError::unsupported);
}

TEST(WebUrl, SchemeOf) {
  // Leading controls and spaces are dropped, tabs and newlines vanish wherever they stand, and the
  // result is in lower case. Percent escapes are not decoded, so "java%09script" holds a character
  // that no scheme may have.
  struct {
    std::string input;
    std::optional<std::string> scheme;
  } const table[] = {
      {"https://x", "https"},
      {"  JavaScript:alert(1)", "javascript"},
      {"java\tscript:x", "javascript"},
      {"java\nscript:x", "javascript"},
      {"\x01\x02javascript:x", "javascript"},
      {"\xC2\xA0javascript:x", std::nullopt},  // a no-break space is no C0 control
      {"java%09script:x", std::nullopt},
      {"1a:b", std::nullopt},
      {"a+b.c-d:e", "a+b.c-d"},
      {"/x:y", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
      {":x", std::nullopt},
  };
  for (const auto& row : table) EXPECT_EQ(scheme_of(row.input), row.scheme) << row.input;
}

// Known answers that hold without node.
TEST(WebUrl, ResolvesAgainstTheBase) {
  auto base = parse(kBase);
  ASSERT_TRUE(base.ok());
  // A row without an href must fail to parse. In "//0x7f.1/" the last number fills the remaining
  // three bytes, which gives 127.0.0.1. The literal is split after \x01 because the following "a"
  // would be read as one more hex digit of the escape.
  struct {
    std::string input;
    std::optional<std::string> href;
  } const table[] = {
      {"", "https://modrinth.com/"},
      {"a/b", "https://modrinth.com/a/b"},
      {"/a/../b", "https://modrinth.com/b"},
      {"?q", "https://modrinth.com/?q"},
      {"#f", "https://modrinth.com/#f"},
      {"//Example.COM:443/x", "https://example.com/x"},
      {"\\\\h\\p", "https://h/p"},
      {"//0x7f.1/", "https://127.0.0.1/"},
      {"//[0:0:0:0:0:ffff:c0a8:1]/", "https://[::ffff:c0a8:1]/"},
      {" \x01"
       "a b\t\n",
       "https://modrinth.com/a%20b"},
      {"//h:65536/", std::nullopt},
      {"//a b/", std::nullopt},
      {"//", std::nullopt},
  };
  for (const auto& row : table) {
    auto url = parse(row.input, &*base);
    EXPECT_EQ(url.ok() ? std::optional(url->href()) : std::nullopt, row.href) << row.input;
  }
}

}  // namespace
}  // namespace tavrin::web_url
