/*
 * Checks the JSON reader on two levels: single calls on a Reader, and whole documents decoded into
 * a small record through read_document() and a field table. Errors are compared as full text,
 * including the line and column where reading stopped, so the tests pin the position as well as
 * the wording. The last test repeats number reading under French locales and then without them,
 * and expects the same results.
 */
#include "support/json_reader.h"

#include <gtest/gtest.h>

#include <charconv>

#include "fixtures/french_locale.h"
#include "support/json_fields.h"

namespace tavrin::json {
namespace {

// The sample record has one field for each kind of reading the table below needs: a plain string,
// an optional one, a list and a number with a default.
struct Point {
  std::string name;
  std::optional<std::string> label;
  std::vector<std::string> tags;
  std::uint64_t size = 0;
};

Status read_point(Reader& r, Point& p) {
  // The order of the entries is also the order of the array form: ["b", "l"] fills name and label.
  // Presence decides about gaps: a missing Required field is an error, a missing Defaulted one
  // keeps the value already in the record. Null is accepted for label but refused for tags. In the
  // array form label may be null but not left out, as ["a"] fails with length 1.
  static const std::vector<Field<Point>> fields = {
      {"name", Presence::Required,
       [](Reader& r, Point& p) -> Status {
         auto s = r.string();
         if (!s) return fail(std::move(s).error());
         p.name = *s;
         return {};
       }},
      {"label", Presence::Optional,
       [](Reader& r, Point& p) { return read_optional_string(r, p.label); }},
      {"tags", Presence::Defaulted,
       [](Reader& r, Point& p) { return read_string_list(r, p.tags); }},
      {"size", Presence::Defaulted,
       [](Reader& r, Point& p) -> Status {
         auto v = r.u64();
         if (!v) return fail(std::move(v).error());
         p.size = *v;
         return {};
       }},
  };
  return read_record(r, "Point", fields, p);
}

// Gives "ok" for a document that decodes, so one table can hold accepted and refused documents
// side by side.
std::string decode_error(std::string_view doc) {
  auto res = read_document<Point>(doc, read_point);
  return res.ok() ? std::string("ok") : res.error().text();
}

TEST(JsonReader, ReadsObjectAndArrayForms) {
  // The unknown member "extra" is skipped with everything nested in it, and the fields after it
  // are still read.
  auto a = read_document<Point>(
      R"({"name":"a","extra":{"x":[1,{"y":null}]},"tags":["t"],"size":7})", read_point);
  ASSERT_TRUE(a.ok()) << a.error().text();
  EXPECT_EQ(a->name, "a");
  EXPECT_FALSE(a->label);
  EXPECT_EQ(a->tags, std::vector<std::string>{"t"});
  EXPECT_EQ(a->size, 7u);

  auto b = read_document<Point>(R"(["b", "l"])", read_point);
  ASSERT_TRUE(b.ok()) << b.error().text();
  EXPECT_EQ(b->label, "l");
}

TEST(JsonReader, MessagesCarryThePositionWhereReadingStopped) {
  struct Case {
    const char* doc;
    const char* want;
  };
  // The column is that of the last byte consumed. A bad null is read to its end, column 12, while
  // a bad array is refused before its bracket, column 8 and not 9. An empty document gives column
  // 0, and a newline restarts the count. 18446744073709551616 is 2^64, one too many for u64, so it
  // is reported as a floating point number.
  const Case cases[] = {
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"a","tags":null})",
       "invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"label":"x"})", "missing field `name` at line 1 column 13"},
      {R"({"name":"a","size":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 21"},
      {R"({"name":"a","size":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 22"},
      {R"({"name":"a","size":2.0})",
       "invalid type: floating point `2.0`, expected u64 at line 1 column 22"},
      {R"({"name":"a","size":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 39"},
      {R"({"name":"a","size":"7"})",
       "invalid type: string \"7\", expected u64 at line 1 column 22"},
      {R"({"name":"a","size":true})",
       "invalid type: boolean `true`, expected u64 at line 1 column 23"},
      {R"({"name":[1]})", "invalid type: sequence, expected a string at line 1 column 8"},
      {"3", "invalid type: integer `3`, expected struct Point at line 1 column 1"},
      {R"(["a"])", "invalid length 1, expected struct Point with 4 elements at line 1 column 5"},
      {R"(["a",null,[],1,2])", "trailing characters at line 1 column 16"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      {"{\"name\":\"a\"}\n\n", "ok"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"name\":\"a\",\n\"size\":01}", "invalid number at line 2 column 9"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name":"a)", "EOF while parsing a string at line 1 column 10"},
      {R"({"name":nul})", "expected ident at line 1 column 12"},
      {R"({"name":"a"})", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.doc), c.want) << c.doc;
}

TEST(JsonReader, DepthLimitIs127Levels) {
  auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  const std::string d127 = nested(127), d128 = nested(128), d100k = nested(100000);
  Reader ok(d127);
  EXPECT_TRUE(ok.value().ok());
  // The bracket that opens level 128 is itself byte 128, so the error comes on entering the level,
  // before any closing bracket is read.
  Reader deep(d128);
  auto v = deep.value();
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().text(), "recursion limit exceeded at line 1 column 128");
  // Skipped values have no limit and no recursion.
  Reader skipped(d100k);
  EXPECT_TRUE(skipped.skip().ok());
}

TEST(JsonReader, StringsDecodeEscapesAndRefuseBadBytes) {
  // The raw literal keeps the escapes for the reader to decode. The pair d83d, de00 joins into the
  // single code point 1F600, four bytes in UTF-8, while 00e9 takes two.
  Reader r(R"("a\u00e9\ud83d\ude00\n")");
  auto s = r.string();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, "a\xc3\xa9\xf0\x9f\x98\x80\n");
  // The byte ff occurs nowhere in valid UTF-8. The next case has a bare control character, which
  // JSON allows only in escaped form.
  Reader bad("\"\xff\"");
  EXPECT_FALSE(bad.string().ok());
  Reader ctl("\"a\x01\"");
  EXPECT_EQ(ctl.string().error().message,
            "control character (\\u0000-\\u001F) found while parsing a string");
}

TEST(JsonReader, VariantNamesTheAcceptedWords) {
  struct Case {
    const char* doc;
    std::initializer_list<std::string_view> variants;
    const char* want;
  };
  // A match gives the index in the list, so "disallow" yields 1, and case matters. The error text
  // adapts to the list: one word stands alone, two are joined by "or", three follow "one of".
  const Case cases[] = {
      {R"("disallow")", {"allow", "disallow"}, "1"},
      {R"("Allow")",
       {"allow", "disallow"},
       "unknown variant `Allow`, expected `allow` or `disallow` at line 1 column 7"},
      {R"("x")", {"file"}, "unknown variant `x`, expected `file` at line 1 column 3"},
      {R"( "x")",
       {"directory", "file", "link"},
       "unknown variant `x`, expected one of `directory`, `file`, `link` at line 1 column 4"},
      {"null",
       {"allow", "disallow"},
       "invalid type: null, expected enum Action at line 1 column 4"},
  };
  for (const auto& c : cases) {
    Reader r(c.doc);
    auto v = r.variant(c.variants, "enum Action");
    EXPECT_EQ(v.ok() ? std::to_string(*v) : v.error().text(), c.want) << c.doc;
  }
}

TEST(JsonReader, RawValueGivesTheBytesOfOneValueUnderTheDepthLimit) {
  Reader r(R"({"a" : [1, {"b":"]"}] , "c":3})");
  ASSERT_TRUE(r.begin_object().ok());
  // The first star opens the result, the second the key inside it.
  ASSERT_EQ(**r.next_key(), "a");
  // The value has to be read before the next key is asked for. The bracket inside the string "]"
  // must not end the array, and the spaces around the value are not part of the returned bytes.
  auto raw = r.raw_value();
  ASSERT_TRUE(raw.ok()) << raw.error().text();
  EXPECT_EQ(*raw, R"([1, {"b":"]"}])");
  ASSERT_EQ(**r.next_key(), "c");
  EXPECT_EQ(*r.u64(), 3u);

  const std::string d128 = std::string(128, '[') + std::string(128, ']');
  Reader deep(d128);
  // Unlike skip(), raw_value() does apply the depth limit, so 128 levels fail.
  EXPECT_EQ(deep.raw_value().error().message, "recursion limit exceeded");
}

TEST(JsonReader, U32Bounds) {
  // 2^32 - 1 is the largest value that fits; the next one must be an error and not wrap to 0.
  Reader ok("4294967295");
  EXPECT_EQ(*ok.u32(), 4294967295u);
  Reader over("4294967296");
  EXPECT_EQ(over.u32().error().message, "invalid value: integer `4294967296`, expected u32");
}

// Under a French locale the C library writes and reads "1,5": numbers must not follow it.
TEST(JsonReader, NumbersReadTheSameUnderFrenchLocales) {
  struct Case {
    const char* doc;
    const char* want;  // the value read as f64 in its shortest form, or the error
  };
  // Values too small for a double become zero and keep their sign, and a zero mantissa stays zero
  // however large the exponent. Values too large are errors: the 20 digits with e300 come to about
  // 1.2e319, above the limit near 1.8e308.
  const Case cases[] = {
      {"1.5", "1.5"},
      {"2.75e3", "2750"},
      {"-0.125E+2", "-12.5"},
      {"1e-400", "0"},
      {"-1e-400", "-0"},
      {"0.000e999999999999999999", "0"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-12345678901234567890e300", "number out of range at line 1 column 25"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
  };
  // Collects the results as text instead of checking them here, so that the comparisons can run
  // outside the French locale.
  auto read_all = [&] {
    std::vector<std::string> got;
    for (const auto& c : cases) {
      Reader r(c.doc);
      auto v = r.f64();
      if (!v) {
        got.push_back(v.error().text());
        continue;
      }
      // Shortest form, written without the locale.
      char buf[64];
      got.emplace_back(buf, std::to_chars(buf, buf + sizeof buf, *v).ptr);
    }
    return got;
  };
  // These errors print the number back, so they cover writing as well as reading: 2.75e3 comes out
  // as 2750.0.
  auto messages = [] {
    return std::vector<std::string>{decode_error(R"({"name":"a","size":1.5})"),
                                    decode_error(R"({"name":"a","size":2.75e3})"),
                                    decode_error(R"({"name":"a","size":-0.0625})")};
  };
  const std::vector<std::string> want_messages = {
      "invalid type: floating point `1.5`, expected u64 at line 1 column 22",
      "invalid type: floating point `2750.0`, expected u64 at line 1 column 25",
      "invalid type: floating point `-0.0625`, expected u64 at line 1 column 26",
  };
  for (const char* name : test::kFrenchLocales) {
    std::vector<std::string> got, got_messages;
    {
      // The locale lasts for this inner scope. If it cannot be set, the test fails instead of
      // passing without having tried it.
      test::FrenchLocale french(name);
      ASSERT_TRUE(french.active()) << french.error();
      got = read_all();
      got_messages = messages();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(got[i], cases[i].want) << name << ": " << cases[i].doc;
    EXPECT_EQ(got_messages, want_messages) << name;
  }
  // The same table in the C locale.
  const auto in_c = read_all();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(in_c[i], cases[i].want) << cases[i].doc;
}

}  // namespace
}  // namespace tavrin::json
