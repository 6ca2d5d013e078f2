#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <set>

#include "fixtures/command_harness.h"

namespace tavrin {
namespace {

TEST(CommandTable, HoldsThe33CommandsWith13Synchronous) {
  const auto& table = command_table();
  EXPECT_EQ(table.size(), 33u);
  std::set<std::string> sync;
  for (const auto& c : table)
    if (c.sync) sync.insert(c.name);
  EXPECT_EQ(sync, (std::set<std::string>{"get_stored", "finish_onboarding", "system_info",
                                         "open_game_dir", "open_logs_dir", "game_console",
                                         "clear_game_console", "set_personal_mod_enabled",
                                         "add_personal_mod", "remove_personal_mod", "add_skin",
                                         "rename_skin", "remove_skin"}));
}

TEST(Dispatcher, UnknownNamesAreRejectedWithTheNameAsSent) {
  AppContext ctx;
  test::CommandHarness h(ctx);
  for (const char* name : {"Play", "play ", "", "pla", "set_personal_mod_enabled_", "plugin:x"}) {
    auto a = h.call(name);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.sync);
    EXPECT_EQ(a.text(), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatcher, AsynchronousCommandsAnswerFromAWorker) {
  AppContext ctx;
  test::CommandHarness h(ctx);
  auto a = h.call("login");
  EXPECT_FALSE(a.sync);
}

TEST(CommandArgs, RejectionTexts) {
  struct Case {
    const char* args;
    const char* key;
    const char* kind;  // u64, u32, text, bool, bytes
    const char* want;  // empty: accepted
  };
  const Case cases[] = {
      {"{}", "after", "u64",
       "invalid args `after` for command `cmd`: command cmd missing required key after"},
      {R"({"after":-1})", "after", "u64",
       "invalid args `after` for command `cmd`: invalid value: integer `-1`, expected u64"},
      {R"({"after":1.5})", "after", "u64",
       "invalid args `after` for command `cmd`: invalid type: floating point `1.5`, expected u64"},
      {R"({"after":"3"})", "after", "u64",
       "invalid args `after` for command `cmd`: invalid type: string \"3\", expected u64"},
      {R"({"after":0})", "after", "u64", ""},
      {R"({"offset":4294967295})", "offset", "u32", ""},
      {R"({"offset":4294967296})", "offset", "u32",
       "invalid args `offset` for command `cmd`: invalid value: integer `4294967296`, expected "
       "u32"},
      {R"({"uuid":null})", "uuid", "text",
       "invalid args `uuid` for command `cmd`: invalid type: null, expected a string"},
      {R"({"enabled":1})", "enabled", "bool",
       "invalid args `enabled` for command `cmd`: invalid type: integer `1`, expected a boolean"},
      {R"({"bytes":[0,255]})", "bytes", "bytes", ""},
      {R"({"bytes":[256]})", "bytes", "bytes",
       "invalid args `bytes` for command `cmd`: invalid value: integer `256`, expected u8"},
      {R"({"bytes":"x"})", "bytes", "bytes",
       "invalid args `bytes` for command `cmd`: invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : cases) {
    CommandRequest req;
    req.name = "cmd";
    req.args_json = c.args;
    CommandArgs args("cmd", req);
    std::string got;
    auto take = [&](auto res) {
      if (!res.ok()) got = nlohmann::json::parse(res.error().json).template get<std::string>();
    };
    std::string kind = c.kind;
    if (kind == "u64") take(args.u64(c.key));
    if (kind == "u32") take(args.u32(c.key));
    if (kind == "text") take(args.text(c.key));
    if (kind == "bool") take(args.boolean(c.key));
    if (kind == "bytes") take(args.bytes(c.key));
    EXPECT_EQ(got, c.want) << c.args;
  }
}

TEST(CommandArgs, OptionalTextAndBytesPayload) {
  CommandRequest req;
  req.name = "play";
  req.args_json = R"({"mode":null})";
  CommandArgs args("play", req);
  EXPECT_FALSE(*args.optional_text("mode"));
  EXPECT_FALSE(*args.optional_text("server"));

  CommandRequest raw;
  raw.name = "remove_skin";
  raw.has_body = true;
  raw.body = "abc";
  CommandArgs from_bytes("remove_skin", raw);
  auto id = from_bytes.text("id");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(nlohmann::json::parse(id.error().json).get<std::string>(),
            "invalid args `id` for command `remove_skin`: command remove_skin expected a value for "
            "key id but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace tavrin
