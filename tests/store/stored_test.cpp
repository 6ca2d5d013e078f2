/*
 * Fixes the JSON form of Stored in memory, without touching a file. stored_pretty and
 * stored_compact are compared byte for byte, with keys in a set order and empty or unset values
 * written out. parse_stored is looser about shape: keys may be missing or unknown, and a record
 * may be an array read by position. It stays strict about types, number ranges, repeated keys and
 * text after the document.
 */
#include "store/stored.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Indented by two spaces, with empty lists kept on one line as [] and no line feed at the end. A
// changed default, or a field added or moved in Stored, has to be reflected here.
constexpr std::string_view kDefaultPretty = R"({
  "settings": {
    "startWithSystem": false,
    "keepInTray": true,
    "autoUpdate": true,
    "betaChannel": false,
    "systemNotifications": true,
    "scale": 100,
    "animations": "system",
    "animatedSkin": true,
    "showVotes": true,
    "memoryAuto": true,
    "memoryGb": 4,
    "fullscreen": false,
    "onLaunch": "minimize",
    "javaArgs": "",
    "discordPresence": true,
    "crashReports": false,
    "enabledMods": null
  },
  "accounts": [],
  "activeAccount": null,
  "onboarded": false,
  "disabledPersonalMods": [],
  "recentServers": []
})";

TEST(StoredForm, DefaultRecordPrettyBytes) { EXPECT_EQ(stored_pretty(Stored{}), kDefaultPretty); }

TEST(StoredForm, CompactFormKeepsOrderAndNulls) {
  Stored s;
  s.settings.scale = 125;
  // Set but empty, so it is written as []; left unset it would be null, as in the default record.
  s.settings.enabled_mods = std::vector<std::string>{};
  // Covers a quote that needs escaping, a letter outside ASCII that is written as it is, and a
  // skin address both unset and set.
  s.accounts = {{"u-1", "Ana \"A\"", std::nullopt}, {"u-2", "Bé", "http://x/s.png"}};
  s.active_account = "u-2";
  s.onboarded = true;
  s.disabled_personal_mods = {"a.jar"};
  s.recent_servers = {{"play.example", "Exemple"}};
  EXPECT_EQ(
      stored_compact(s),
      R"({"settings":{"startWithSystem":false,"keepInTray":true,"autoUpdate":true,)"
      R"("betaChannel":false,"systemNotifications":true,"scale":125,"animations":"system",)"
      R"("animatedSkin":true,"showVotes":true,"memoryAuto":true,"memoryGb":4,)"
      R"("fullscreen":false,"onLaunch":"minimize","javaArgs":"","discordPresence":true,)"
      R"("crashReports":false,"enabledMods":[]},"accounts":[{"uuid":"u-1","name":"Ana \"A\"",)"
      R"("skinUrl":null},{"uuid":"u-2","name":"Bé","skinUrl":"http://x/s.png"}],)"
      R"("activeAccount":"u-2","onboarded":true,"disabledPersonalMods":["a.jar"],)"
      R"("recentServers":[{"address":"play.example","name":"Exemple"}]})");
}

TEST(StoredForm, PrettyFormReadsBackEqual) {
  Stored s;
  // Tab, quote and backslash each need an escape in JSON, so this value survives only if writer
  // and reader agree on all three.
  s.settings.java_args = "-Xss2m\t\"q\"\\";
  s.settings.enabled_mods = std::vector<std::string>{};
  s.accounts = {{"u", "n\n", std::nullopt}};
  s.recent_servers = {{"a", "b"}, {"c", "d"}};
  auto back = parse_stored(stored_pretty(s));
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, s);
  // An empty list of enabled mods is not the catalogue's defaults.
  ASSERT_TRUE(back->settings.enabled_mods.has_value());
  EXPECT_TRUE(back->settings.enabled_mods->empty());
}

// A launcher.json as the launcher writes it, far from the defaults: reading it and writing it
// again gives the same bytes, so an upgrade never rewrites a user's file differently.
TEST(StoredForm, SavedFileReadsAndWritesBackToTheSameBytes) {
  const std::string_view sample = R"({
  "settings": {
    "startWithSystem": true,
    "keepInTray": false,
    "autoUpdate": false,
    "betaChannel": true,
    "systemNotifications": false,
    "scale": 4294967295,
    "animations": "reduced",
    "animatedSkin": false,
    "showVotes": false,
    "memoryAuto": false,
    "memoryGb": 12,
    "fullscreen": true,
    "onLaunch": "keep",
    "javaArgs": "-Xss2m \"q\" \\ \t\u0001é/",
    "discordPresence": false,
    "crashReports": true,
    "enabledMods": [
      "sodium",
      "Élytre ✓"
    ]
  },
  "accounts": [
    {
      "uuid": "01234567-89ab-cdef-0123-456789abcdef",
      "name": "Zoé",
      "skinUrl": null
    },
    {
      "uuid": "u-2",
      "name": "B\n",
      "skinUrl": "https://textures.example/s.png"
    }
  ],
  "activeAccount": "u-2",
  "onboarded": true,
  "disabledPersonalMods": [
    "a.jar",
    "b.jar"
  ],
  "recentServers": [
    {
      "address": "play.example:25565",
      "name": "Exemple"
    }
  ]
})";
  auto read = parse_stored(sample);
  ASSERT_TRUE(read.ok()) << read.error().text();
  // Comparing text with text also catches what a comparison of records would miss, such as a
  // changed key order or another spelling of an escape.
  EXPECT_EQ(stored_pretty(*read), sample);
}

TEST(StoredRead, AcceptedForms) {
  struct Case {
    const char* name;
    const char* doc;
    Stored expected;
  };
  // Fields not named in a document keep their defaults, so each expected record starts from
  // Stored{} and sets just what its document gives.
  Stored scale125;
  scale125.settings.scale = 125;

  Stored unknown = scale125;
  unknown.accounts = {{"u", "n", std::nullopt}};

  Stored one_account;
  one_account.accounts = unknown.accounts;

  // By position the four elements are settings, accounts, active account and onboarded. The two
  // lists after them are absent and stay empty.
  Stored four;
  four.active_account = "u";
  four.onboarded = true;

  Stored arrays;
  // The array [true,false] fills the first two settings, and the other fifteen keep their
  // defaults.
  arrays.settings.start_with_system = true;
  arrays.settings.keep_in_tray = false;
  // In array form the third place must be present, as null or text: ["u","n"] is among the refused
  // documents. The object form may leave skinUrl out.
  arrays.accounts = {{"u", "n", std::nullopt}, {"v", "m", "s"}};
  arrays.recent_servers = {{"a", "A"}};

  // Even places get their number and odd ones "dup", which makes ten repeats. Reading keeps all 20
  // in order: it neither merges them nor cuts the list to the 16 that remember_server keeps.
  Stored many;
  for (int i = 0; i < 20; ++i)
    many.recent_servers.push_back({i % 2 ? "dup" : std::to_string(i), "x"});
  std::string many_doc = "{\"recentServers\":[";
  for (int i = 0; i < 20; ++i)
    many_doc += std::string(i ? "," : "") + "{\"address\":\"" +
                (i % 2 ? "dup" : std::to_string(i)) + "\",\"name\":\"x\"}";
  many_doc += "]}";

  // The last case holds a pointer into many_doc, so that string must stay unchanged and alive
  // while the cases are used.
  const Case cases[] = {
      {"empty object", "{}", Stored{}},
      {"trailing white space", "{} \t\r\n", Stored{}},
      {"settings with only scale", R"({"settings":{"scale":125}})", scale125},
      {"unknown keys at every level",
       R"({"x":[1,{"y":null}],"settings":{"scale":125,"zoom":2},)"
       R"("accounts":[{"uuid":"u","z":{},"name":"n"}]})",
       unknown},
      {"explicit nulls for optionals",
       R"({"activeAccount":null,"settings":{"enabledMods":null},)"
       R"("accounts":[{"uuid":"u","name":"n","skinUrl":null}]})",
       one_account},
      {"record as a four-element array", R"([{}, [], "u", true])", four},
      {"array forms inside",
       R"({"settings":[true,false],"accounts":[["u","n",null],["v","m","s"]],)"
       R"("recentServers":[["a","A"]]})",
       arrays},
      {"more than 16 servers with a repeated address", many_doc.c_str(), many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_stored(c.doc);
    // A refused document ends the test here, because *r may be read only when the parse succeeded.
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(StoredRead, RefusedDocuments) {
  // Null is accepted just for the optional fields, so it is refused for onboarded, settings and
  // the lists. A scale must be written as a whole number: 1e2 is refused although it equals 100,
  // and 4294967296 is one past the 32-bit range. Arrays may not run over: the top level has six
  // places and gets seven values, settings has seventeen and gets eighteen. The byte \xff cannot
  // occur in UTF-8, and the last document lacks its closing brace.
  const char* cases[] = {
      "",
      "  \n",
      "null",
      "true",
      "\"text\"",
      "42",
      "{} {}",
      "{}x",
      "\xEF\xBB\xBF{}",
      R"({"onboarded":null})",
      R"({"onboarded":"true"})",
      R"({"settings":null})",
      R"({"accounts":null})",
      R"({"disabledPersonalMods":null})",
      R"({"settings":{"scale":100.5}})",
      R"({"settings":{"scale":-1}})",
      R"({"settings":{"scale":1e2}})",
      R"({"settings":{"scale":4294967296}})",
      R"({"settings":{"animations":null}})",
      R"({"settings":{"enabledMods":[null]}})",
      R"({"settings":{},"settings":{}})",
      R"({"settings":{"scale":1,"scale":2}})",
      R"({"accounts":[{"name":"n"}]})",
      R"({"accounts":[{"uuid":"u"}]})",
      R"({"accounts":[{"uuid":"u","name":"n"},{"uuid":"v","name":"m","skinUrl":3}]})",
      R"({"accounts":[["u","n"]]})",
      R"({"recentServers":[{"address":"a"}]})",
      R"({"recentServers":[["a"]]})",
      R"({"disabledPersonalMods":[1]})",
      R"([{}, [], null, false, [], [], 1])",
      R"({"settings":[true,true,true,true,true,1,"s",true,true,true,1,true,"m","",true,true,null,1]})",
      "{\"activeAccount\":\"\xff\"}",
      R"({"activeAccount":"u")",
  };
  for (const char* doc : cases) {
    SCOPED_TRACE(doc);
    EXPECT_FALSE(parse_stored(doc).ok());
  }
}

}  // namespace
}  // namespace tavrin
