/*
 * Checks how a player's profile and session move between JSON and the program's own types. A
 * service reply goes through profile_from_json into a Profile, which serialize_profile turns into
 * the page's JSON; session_record and parse_session write and read the stored form. The helpers
 * force_https and json_string_at are tested separately. Most tests run a table of cases through
 * one loop and name the failing case in the message. The tests share one expected error text and
 * no changing state, so their order does not matter.
 */
#include "auth/session.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Expected for a reply that arrived but can't be read as a profile, which is why the status in it
// is 200.
const char* kProfileFailure = "Échec à l'étape profil Minecraft (HTTP 200).";

// The page's JSON of the profile read from a reply, or the error text.
std::string page_json(const char* reply) {
  // The parser throws on malformed JSON, so the replies in the table must be well-formed; what is
  // tested is their content.
  auto p = profile_from_json(nlohmann::json::parse(reply));
  // Success and failure both end up as text, so one column of the table can hold either the page's
  // JSON or the error.
  return p ? serialize_profile(*p) : p.error().message();
}

TEST(ProfileFromJson, ReadsTheServicesReply) {
  struct Case {
    const char* what;
    const char* reply;
    const char* page;
  };
  // An id gets dashes only when it is 32 plain digits. The one with "é" is also 32 bytes long, but
  // "é" is its 8th and 9th byte, so a dash after the 8th would cut the character in two. Skins and
  // capes treat odd items differently: a skin item that is no object is passed over, while such a
  // cape still yields an entry with default values. The first ACTIVE skin counts, even when a
  // later one has more members.
  const Case cases[] = {
      {"32 digits get their dashes, no skins or capes",
       R"({"id":"0123456789abcdef0123456789abcdef","name":"Steve"})",
       R"({"uuid":"01234567-89ab-cdef-0123-456789abcdef","name":"Steve","skin":null,"capes":[]})"},
      {"a dashed id stays", R"({"id":"01234567-89ab-cdef-0123-456789abcdef","name":"A"})",
       R"({"uuid":"01234567-89ab-cdef-0123-456789abcdef","name":"A","skin":null,"capes":[]})"},
      {"another length stays", R"({"id":"abc","name":"A"})",
       R"({"uuid":"abc","name":"A","skin":null,"capes":[]})"},
      {"32 bytes with multi-byte characters stay whole",
       "{\"id\":\"0123456\u00e9789abcdef0123456789abcd\",\"name\":\"A\"}",
       "{\"uuid\":\"0123456\u00e9789abcdef0123456789abcd\",\"name\":\"A\",\"skin\":null,\"capes\":"
       "[]}"},
      {"first ACTIVE skin wins",
       R"({"id":"x","name":"A","skins":[{"state":"INACTIVE","url":"http://t/0"},{"state":"ACTIVE","url":"http://t/1"},
          {"state":"ACTIVE","url":"http://t/2","variant":"SLIM"}]})",
       R"({"uuid":"x","name":"A","skin":{"url":"https://t/1","model":"classic"},"capes":[]})"},
      {"items that are no object or lack a state are passed over",
       R"({"id":"x","name":"A","skins":[3,"ACTIVE",{"url":"u"},{"state":"ACTIVE","variant":"sLiM"}]})",
       R"({"uuid":"x","name":"A","skin":{"url":"","model":"slim"},"capes":[]})"},
      {"lower-case active is not active",
       R"({"id":"x","name":"A","skins":[{"state":"active","url":"u"}]})",
       R"({"uuid":"x","name":"A","skin":null,"capes":[]})"},
      {"SLIM in capitals",
       R"({"id":"x","name":"A","skins":[{"state":"ACTIVE","url":"u","variant":"SLIM"}]})",
       R"({"uuid":"x","name":"A","skin":{"url":"u","model":"slim"},"capes":[]})"},
      {"slimmer is classic",
       R"({"id":"x","name":"A","skins":[{"state":"ACTIVE","url":"u","variant":"slimmer"}]})",
       R"({"uuid":"x","name":"A","skin":{"url":"u","model":"classic"},"capes":[]})"},
      {"empty variant is classic",
       R"({"id":"x","name":"A","skins":[{"state":"ACTIVE","url":"u","variant":""}]})",
       R"({"uuid":"x","name":"A","skin":{"url":"u","model":"classic"},"capes":[]})"},
      {"variant of another type is classic",
       R"({"id":"x","name":"A","skins":[{"state":"ACTIVE","url":"u","variant":4}]})",
       R"({"uuid":"x","name":"A","skin":{"url":"u","model":"classic"},"capes":[]})"},
      {"skins that are no list",
       R"({"id":"x","name":"A","skins":{"state":"ACTIVE"},"capes":"none"})",
       R"({"uuid":"x","name":"A","skin":null,"capes":[]})"},
      {"https stays, http in the middle is replaced once",
       R"({"id":"x","name":"A","skins":[{"state":"ACTIVE","url":"https://t/a"}],
          "capes":[{"id":"c","alias":"Migrator","url":"see http://a http://b","state":"ACTIVE"}]})",
       R"({"uuid":"x","name":"A","skin":{"url":"https://t/a","model":"classic"},"capes":[{"id":"c","name":"Migrator","url":"see https://a http://b","active":true}]})"},
      {"capes: no alias is Cape, empty alias stays, no state is inactive, no object gives defaults",
       R"({"id":"x","name":"A","capes":[{"id":"1","url":"u"},{"id":"2","alias":"","state":"ACTIVE"},7,
          {"id":3,"alias":null,"state":"INACTIVE"}]})",
       R"({"uuid":"x","name":"A","skin":null,"capes":[{"id":"1","name":"Cape","url":"u","active":false},{"id":"2","name":"","url":"","active":true},{"id":"","name":"Cape","url":"","active":false},{"id":"","name":"Cape","url":"","active":false}]})"},
      {"name that is a number", R"({"id":"x","name":5})", kProfileFailure},
      {"missing id", R"({"name":"A"})", kProfileFailure},
      {"reply that is no object", R"([1,2])", kProfileFailure},
  };
  // EXPECT_EQ goes on after a mismatch, so one run shows all the failing cases by their
  // description.
  for (const auto& c : cases) EXPECT_EQ(page_json(c.reply), c.page) << c.what;
}

TEST(ProfileFromJson, ErrorIsStepFailedWithStatus200) {
  // The id alone is not enough: a reply without a name is refused instead of giving a profile with
  // a default name.
  auto p = profile_from_json(nlohmann::json::parse(R"({"id":"x"})"));
  ASSERT_FALSE(p.ok());
  // The whole error is compared, so its kind, step and status count and not just the message built
  // from them.
  EXPECT_EQ(p.error(), AuthError::step_failed("profil Minecraft", 200));
}

TEST(ForceHttps, ReplacesOnlyTheFirstOccurrence) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://textures.minecraft.net/texture/1", "https://textures.minecraft.net/texture/1"},
      {"https://a/http://b", "https://a/https://b"},
      {"x http://a http://b", "x https://a http://b"},
      {"ftp://a", "ftp://a"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(force_https(in), out) << in;
}

TEST(JsonStringAt, FollowsJsonPointers) {
  // The member names include "/" and "~", which a pointer must escape, and a "0", which looks like
  // a list index but is a name here.
  const auto doc = nlohmann::json::parse(
      R"({"a":{"b":"ab"},"list":["zero",{"t":"one"}],"s/l":"slash","t~n":"tilde","0":"key0","n":1,"":"empty"})");
  struct Case {
    const char* pointer;
    const char* want;  // nullptr: failure
  };
  // In a pointer "~1" stands for "/" and "~0" for "~", so "/s~1l" finds the member "s/l", while
  // "~2" is no escape and fails. A number picks a list item by position, but not with a leading
  // zero as in "/list/01". "/n" and "/a" are found but hold a number and an object, and a result
  // must be a string.
  const Case cases[] = {
      {"/a/b", "ab"},        {"/list/0", "zero"},   {"/list/1/t", "one"}, {"/s~1l", "slash"},
      {"/t~0n", "tilde"},    {"/0", "key0"},        {"/", "empty"},       {"/n", nullptr},
      {"/a", nullptr},       {"/missing", nullptr}, {"/list/2", nullptr}, {"/list/x", nullptr},
      {"/list/01", nullptr}, {"", nullptr},         {"a", nullptr},       {"/a~2", nullptr},
  };
  for (const auto& c : cases) {
    // The last argument is the name of the step; it reappears in the error text expected below.
    auto r = json_string_at(doc, c.pointer, "XSTS");
    if (c.want) {
      // The value is read on the next line, so a failed result has to end the test here.
      ASSERT_TRUE(r.ok()) << c.pointer;
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.ok()) << c.pointer;
      EXPECT_EQ(r.error().message(), "Échec à l'étape XSTS (HTTP 200).");
    }
  }
}

TEST(SerializeProfile, CompactInDeclaredOrderWithTextsEscaped) {
  // The name has a character of each kind that matters for escaping: quotes, a backslash, a
  // control character and a newline, beside "é", which stays as it is.
  Profile p{"u",
            "Zoé \"le\" \\ \x01\n",
            SkinInfo{"https://t/s", "slim"},
            {CapeInfo{"c1", "Ça", "https://t/c", true}, CapeInfo{"c2", "", "", false}}};
  // This form of serialize_profile appends to the given string, so the text already in it must
  // survive.
  std::string out = "prefix:";
  serialize_profile(p, out);
  EXPECT_EQ(
      out,
      "prefix:{\"uuid\":\"u\",\"name\":\"Zoé \\\"le\\\" \\\\ "
      "\\u0001\\n\",\"skin\":{\"url\":\"https://"
      "t/s\",\"model\":\"slim\"},\"capes\":[{\"id\":\"c1\",\"name\":\"Ça\",\"url\":\"https://t/"
      "c\",\"active\":true},{\"id\":\"c2\",\"name\":\"\",\"url\":\"\",\"active\":false}]}");
  // Without a profile the result is the JSON word null, so it can be put into a larger JSON text
  // as it stands.
  EXPECT_EQ(profile_or_null(std::nullopt), "null");
  EXPECT_EQ(profile_or_null(Profile{"u", "n", std::nullopt, {}}),
            R"({"uuid":"u","name":"n","skin":null,"capes":[]})");
  EXPECT_EQ(clone_profile(p), p);
}

TEST(SessionRecord, CompactWithoutSkinOrCapes) {
  // The session has a skin and a cape so that their absence from the record shows, and the quote
  // in the token has to be escaped.
  Session s{Profile{"01234567-89ab-cdef-0123-456789abcdef",
                    "Steve",
                    SkinInfo{"https://t/s", "slim"},
                    {CapeInfo{"c", "n", "u", true}}},
            "tok\"en", 1700000000};
  EXPECT_EQ(
      session_record(s),
      R"({"profile":{"uuid":"01234567-89ab-cdef-0123-456789abcdef","name":"Steve","skin":null,"capes":[]},)"
      R"("minecraft_token":"tok\"en","expires_at":1700000000})");
  // Writing and reading back keeps the id, token and expiry but not the skin and capes, so the
  // result is deliberately not compared with the whole session.
  auto back = parse_session(session_record(s));
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->profile.uuid, s.profile.uuid);
  EXPECT_EQ(back->minecraft_token, "tok\"en");
  EXPECT_EQ(back->expires_at, 1700000000u);
  EXPECT_FALSE(back->profile.skin);
  EXPECT_TRUE(back->profile.capes.empty());
}

// Records the keyring already holds read back to the same bytes.
TEST(SessionRecord, StoredRecordsWriteBackToTheSameBytes) {
  // The expiry 18446744073709551615 is the largest unsigned 64-bit number. It would not survive a
  // detour through a signed or floating-point value. The token mixes a quote, a backslash and a
  // control character, whose escapes must come back in the same spelling.
  const char* samples[] = {
      R"({"profile":{"uuid":"01234567-89ab-cdef-0123-456789abcdef","name":"Zoé","skin":null,"capes":[]},"minecraft_token":"eyJ.a-b_c\"\\\u0001","expires_at":18446744073709551615})",
      R"({"profile":{"uuid":"u","name":"","skin":null,"capes":[]},"minecraft_token":"","expires_at":0})",
  };
  for (const char* sample : samples) {
    auto read = parse_session(sample);
    ASSERT_TRUE(read.ok()) << read.error().text();
    // The comparison is on bytes, so a change in member order, spacing or escaping shows up even
    // where the meaning is the same.
    EXPECT_EQ(session_record(*read), sample);
  }
}

TEST(ParseSession, ReadingRules) {
  struct Case {
    const char* what;
    const char* text;
    bool readable;
  };
  // Reading a record is stricter than reading a service reply: missing members are not filled with
  // defaults. Skin and capes are the exceptions and may be left out; a skin may also be null, but
  // capes may not. Unknown members are passed over, while a repeated one is refused even when both
  // values are equal. The expiry must be a whole number from 0 up, and nothing may follow the
  // closing brace.
  const Case cases[] = {
      {"no skin and no capes members",
       R"({"profile":{"uuid":"u","name":"n"},"minecraft_token":"t","expires_at":0})", true},
      {"null skin, unknown members passed over",
       R"({"x":[1,{"y":2}],"profile":{"uuid":"u","name":"n","skin":null,"capes":[],"z":0},"minecraft_token":"t","expires_at":18446744073709551615})",
       true},
      {"any model text", R"({"profile":{"uuid":"u","name":"n","skin":{"url":"a","model":"wide"},
          "capes":[{"id":"i","name":"c","url":"a","active":false}]},"minecraft_token":"t","expires_at":1})",
       true},
      {"negative expiry",
       R"({"profile":{"uuid":"u","name":"n"},"minecraft_token":"t","expires_at":-1})", false},
      {"fractional expiry",
       R"({"profile":{"uuid":"u","name":"n"},"minecraft_token":"t","expires_at":1.5})", false},
      {"expiry as text",
       R"({"profile":{"uuid":"u","name":"n"},"minecraft_token":"t","expires_at":"1"})", false},
      {"no token", R"({"profile":{"uuid":"u","name":"n"},"expires_at":1})", false},
      {"null token", R"({"profile":{"uuid":"u","name":"n"},"minecraft_token":null,"expires_at":1})",
       false},
      {"no profile", R"({"minecraft_token":"t","expires_at":1})", false},
      {"profile without name", R"({"profile":{"uuid":"u"},"minecraft_token":"t","expires_at":1})",
       false},
      {"capes null",
       R"({"profile":{"uuid":"u","name":"n","capes":null},"minecraft_token":"t","expires_at":1})",
       false},
      {"skin without model",
       R"({"profile":{"uuid":"u","name":"n","skin":{"url":"a"}},"minecraft_token":"t","expires_at":1})",
       false},
      {"cape without active",
       R"({"profile":{"uuid":"u","name":"n","capes":[{"id":"i","name":"c","url":"a"}]},"minecraft_token":"t","expires_at":1})",
       false},
      {"repeated member",
       R"({"profile":{"uuid":"u","name":"n"},"minecraft_token":"t","minecraft_token":"t","expires_at":1})",
       false},
      {"repeated member inside the profile",
       R"({"profile":{"uuid":"u","uuid":"v","name":"n"},"minecraft_token":"t","expires_at":1})",
       false},
      {"trailing text",
       R"({"profile":{"uuid":"u","name":"n"},"minecraft_token":"t","expires_at":1} x)", false},
      {"not JSON", "minecraft", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto s = parse_session(c.text);
    // A record that was refused against expectation adds the parser's own error text to the
    // message.
    EXPECT_EQ(s.ok(), c.readable) << c.what << (s.ok() ? "" : ": " + s.error().text());
  }
  // The table shows only whether a text is readable, so this record checks that every value lands
  // in its field. It also shows that a skin and capes are read when a record has them, although
  // session_record writes none.
  auto full = parse_session(
      R"({"profile":{"uuid":"u","name":"n","skin":{"url":"a","model":"wide"},"capes":[{"id":"i","name":"c","url":"b","active":true}]},"minecraft_token":"t","expires_at":7})");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(
      *full,
      (Session{Profile{"u", "n", SkinInfo{"a", "wide"}, {CapeInfo{"i", "c", "b", true}}}, "t", 7}));
}

}  // namespace
}  // namespace tavrin
