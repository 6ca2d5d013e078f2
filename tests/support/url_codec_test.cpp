#include "support/url_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/french_locale.h"

namespace tavrin::url_codec {
namespace {

TEST(UrlCodec, FormEncode) {
  EXPECT_EQ(form_encode({}), "");
  EXPECT_EQ(form_encode({{"a", "b"}, {"empty", ""}}), "a=b&empty=");
  EXPECT_EQ(form_encode({{"q", " &=/[\""}}), "q=+%26%3D%2F%5B%22");
  EXPECT_EQ(form_encode({{"k", "Az09*-._~é"}}), "k=Az09*-._%7E%C3%A9");
  EXPECT_EQ(form_encode({{"loaders", R"(["fabric"])"}, {"game_versions", R"(["1.21.1"])"}}),
            "loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.1%22%5D");
}

TEST(UrlCodec, PercentEncodeAndDecode) {
  struct Case {
    const char* raw;
    const char* encoded;
  };
  for (auto [raw, encoded] :
       {Case{"", ""}, Case{"abc-._~XYZ019", "abc-._~XYZ019"}, Case{"a/b?c#d", "a%2Fb%3Fc%23d"},
        Case{"sp ace+", "sp%20ace%2B"}, Case{"\xff\x01", "%FF%01"}}) {
    EXPECT_EQ(percent_encode(raw), encoded) << raw;
    EXPECT_EQ(percent_decode(encoded), std::string(raw)) << encoded;
  }
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  EXPECT_EQ(percent_decode("a+b%2b", true), "a b+");
  EXPECT_EQ(percent_decode("%zz"), std::nullopt);
  EXPECT_EQ(percent_decode("abc%4"), std::nullopt);
  EXPECT_EQ(percent_decode("%"), std::nullopt);
}

// In a single-byte French locale the C library counts bytes such as 0xC3 and 0xE9 as letters;
// the encoders must keep to ASCII whatever the locale.
TEST(UrlCodec, EncodersIgnoreTheLocale) {
  const std::string every_byte = [] {
    std::string s;
    for (int b = 1; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }();
  auto encode = [&] {
    return std::vector<std::string>{form_encode({{"k", "Éé à ç"}, {"all", every_byte}}),
                                    percent_encode("Éé à ç"), percent_encode(every_byte),
                                    *percent_decode("%C3%A9+%E9", true)};
  };
  const auto in_c = encode();
  EXPECT_EQ(in_c[0].substr(0, 30), "k=%C3%89%C3%A9+%C3%A0+%C3%A7&a");
  EXPECT_EQ(in_c[1], "%C3%89%C3%A9%20%C3%A0%20%C3%A7");
  // Exactly the 66 unreserved ASCII bytes stay as they are.
  EXPECT_EQ(in_c[2].size(), 66 + 3 * (255 - 66));
  for (const char* name : test::kFrenchLocales) {
    test::FrenchLocale french(name);
    ASSERT_TRUE(french.active()) << french.error();
    EXPECT_EQ(encode(), in_c) << name;
    EXPECT_TRUE(is_http_url("HTTPS://a")) << name;
  }
}

TEST(UrlCodec, IsHttpUrl) {
  struct Case {
    const char* url;
    bool http;
  };
  for (auto [url, http] :
       {Case{"http://a/b", true}, Case{"HTTPS://a", true}, Case{"https://a", true},
        Case{"file:///etc", false}, Case{"ftp://a", false}, Case{"http:a", false},
        Case{"httpx://a", false}, Case{"", false}, Case{"//a/b", false},
        Case{"javascript:alert(1)", false}}) {
    EXPECT_EQ(is_http_url(url), http) << url;
  }
}

// A '%' without two hex digits after it: the strict decoder refuses the text, the lenient one
// and form decoding keep the '%' as written.
TEST(UrlCodec, StrayPercentSigns) {
  struct Case {
    const char* in;
    const char* lenient;
    const char* form;
  };
  const std::string r = "\xEF\xBF\xBD";
  for (auto [in, lenient, form] :
       {Case{"%", "%", "%"}, Case{"a%4", "a%4", "a%4"}, Case{"%4g%41", "%4gA", "%4gA"},
        Case{"100%+", "100%+", "100% "}, Case{"%%41", "%A", "%A"}, Case{"%2", "%2", "%2"}}) {
    EXPECT_EQ(percent_decode(in), std::nullopt) << in;
    EXPECT_EQ(percent_decode_lenient(in), lenient) << in;
    EXPECT_EQ(form_decode(in), form) << in;
  }
  // Decoded bytes that are no UTF-8 are replaced in form decoding only.
  EXPECT_EQ(percent_decode_lenient("a%FFb"),
            "a\xFF"
            "b");
  EXPECT_EQ(form_decode("a%FFb+%C3%A9"), "a" + r + "b \xC3\xA9");
}

TEST(UrlCodec, WebParserSetsKeepTheirOrder) {
  // Each of the web parser's sets holds every byte of the one before it.
  const EncodeSet chain[] = {EncodeSet::c0_control, EncodeSet::fragment, EncodeSet::path,
                             EncodeSet::userinfo};
  for (std::size_t i = 1; i < std::size(chain); ++i)
    for (int b = 0; b < 256; ++b)
      if (in_set(static_cast<unsigned char>(b), chain[i - 1])) {
        EXPECT_TRUE(in_set(static_cast<unsigned char>(b), chain[i])) << i << " " << b;
      }
  std::string out;
  for (unsigned char b : std::string("a b\x7F'^\xC3"))
    append_encoded(out, b, EncodeSet::special_query);
  EXPECT_EQ(out, "a%20b%7F%27^%C3");
}

TEST(UrlCodec, CurlReadings) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
    std::optional<std::string> query;
    bool parses;
  };
  const Case cases[] = {
      {"http://Textures.Minecraft.NET/texture/ab", "textures.minecraft.net", "", true},
      {"https://h/p?a=1&b=%20#frag", "h", "a=1&b=%20", true},
      {"http://localhost/?code=abc#state=x", "localhost", "code=abc", true},
      {"http://localhost:notaport/?code=abc", std::nullopt, std::nullopt, false},
      {"relative/path", std::nullopt, std::nullopt, false},
      {"", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_host(c.url), c.host) << c.url;
    EXPECT_EQ(query_of(c.url), c.query) << c.url;
    EXPECT_EQ(!url_parse_error(c.url).has_value(), c.parses) << c.url;
  }
  // Any scheme names its host; only the parse error asks for one libcurl knows.
  EXPECT_EQ(parse_host("gopher://Some.Host/x"), "some.host");
}

}  // namespace
}  // namespace tavrin::url_codec
