/*
 * Checks how decoded version files, account data and the launch request become the Java command
 * line. The fixture holds a vanilla and a Fabric version; tests alter its fields, then call
 * `build` for the whole list or `fill` for placeholder substitution alone. The expected order is
 * heap size, the user's Java arguments, logging, the JVM arguments, main class and game arguments,
 * with vanilla's before Fabric's. The last test looks at the rule filter without substitution.
 */
#include "game/launch/launch_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/session.h"

namespace tavrin {
namespace {

using Args = std::vector<std::string>;

// Uses ADD_FAILURE because the ASSERT macros need a function returning void. After a decoding
// failure the fixture goes on with an empty version, and the test is already marked as failed.
VersionJson version(const std::string& json) {
  auto v = decode_version_json(json);
  if (!v) ADD_FAILURE() << v.error().text();
  return v ? *v : VersionJson{};
}

class LaunchArguments : public ::testing::Test {
 protected:
  LaunchArguments() {
    paths = *data_paths_in(std::filesystem::path("/home/joueur"));
    profile.uuid = "0123abcd-4567-89ef-0123-456789abcdef";
    profile.name = "Steve";
    // The three ruled groups each depend on a different feature. Only the multiplayer quick play
    // group shows up in the expected list; `--demo` and `--width` must be dropped.
    game.vanilla = version(R"({"id":"1.21.1","type":"release","mainClass":"net.minecraft.Main",
      "assetIndex":{"id":"17","url":"u","sha1":"s","size":1},
      "arguments":{"jvm":["-Djava.library.path=${natives_directory}","-cp","${classpath}"],
                   "game":["--username","${auth_player_name}","--uuid","${auth_uuid}",
                           {"rules":[{"action":"allow","features":{"is_quick_play_multiplayer":true}}],
                            "value":["--quickPlayMultiplayer","${quickPlayMultiplayer}"]},
                           {"rules":[{"action":"allow","features":{"is_demo_user":true}}],
                            "value":"--demo"},
                           {"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],
                            "value":["--width","${resolution_width}"]}]}})");
    // The spaces inside `-DFabricMcEmu=` belong to the value, so the argument must stay one
    // element, neither split nor trimmed.
    game.fabric = version(R"({"id":"fabric-loader-0.16.9-1.21.1",
      "mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient",
      "arguments":{"jvm":["-DFabricMcEmu= net.minecraft.client.main.Main "],"game":["--fabric"]}})");
    game.java = "/j/bin/java";
    game.classpath = {"/l/a.jar", "/l/b.jar"};
    game.logging_argument = "-Dlog4j.configurationFile=/a/log.xml";
  }

  // The inputs are gathered anew on each call, so a field changed between two calls takes effect.
  // `total_mib` decides the heap size only while the request names none.
  Outcome<Args> build(std::uint64_t total_mib = 16384) {
    LaunchInputs in{request, profile.name, profile.uuid, token, paths, game, target, natives};
    return build_launch_arguments(in, total_mib);
  }
  std::string fill(const std::string& text) {
    LaunchInputs in{request, profile.name, profile.uuid, token, paths, game, target, natives};
    return fill_placeholders(text, placeholder_table(in));
  }

  LaunchRequest request;
  Profile profile;
  std::string token = "tok-123";
  DataPaths paths;
  InstalledGame game;
  std::string target = "play.example.test";
  std::filesystem::path natives =
      "/home/joueur/.tavrinlauncher/natives/fabric-loader-0.16.9-1.21.1";
};

TEST_F(LaunchArguments, OrderAndSubstitution) {
  // The user's own arguments go through substitution too, so the second one comes out as
  // `-Dname=Steve`.
  request.java_args = {"-XX:+UseG1GC", "-Dname=${auth_player_name}"};
  request.fullscreen = true;
  auto args = build(16384);
  ASSERT_TRUE(args);
  // Fabric's main class replaces vanilla's, while the argument lists of both are kept. The UUID
  // loses its dashes on the way.
  const Args want = {
      "-Xmx4096M",
      "-XX:+UseG1GC",
      "-Dname=Steve",
      "-Dlog4j.configurationFile=/a/log.xml",
      "-Djava.library.path=" + natives.string(),
      "-cp",
      "/l/a.jar:/l/b.jar",
      "-DFabricMcEmu= net.minecraft.client.main.Main ",
      "net.fabricmc.loader.impl.launch.knot.KnotClient",
      "--username",
      "Steve",
      "--uuid",
      "0123abcd456789ef0123456789abcdef",
      "--quickPlayMultiplayer",
      "play.example.test",
      "--fabric",
      "--fullscreen",
  };
  EXPECT_EQ(*args, want);

  request.fullscreen = false;
  game.logging_argument.reset();
  request.java_args.clear();
  auto plain = build(16384);
  ASSERT_TRUE(plain);
  Args shorter = want;
  // Elements 1 to 3 are the two user arguments and the logging argument; the last is
  // `--fullscreen`. Nothing else may change when they are absent.
  shorter.erase(shorter.begin() + 1, shorter.begin() + 4);
  shorter.pop_back();
  EXPECT_EQ(*plain, shorter);
}

TEST_F(LaunchArguments, HeapSize) {
  // The default is a quarter of the total, rounded down and held between 2048 and 6144. So 8195
  // gives 2048, 8196 gives 2049, and 65536 would give 16384 but is capped.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {4096, "-Xmx2048M"},  {8192, "-Xmx2048M"},  {8195, "-Xmx2048M"},  {8196, "-Xmx2049M"},
      {16384, "-Xmx4096M"}, {24576, "-Xmx6144M"}, {65536, "-Xmx6144M"}, {0, "-Xmx2048M"},
  };
  for (const auto& [total, want] : cases) EXPECT_EQ(build(total)->front(), want) << total;
  request.memory_mib = 6 * 1024;
  EXPECT_EQ(build(65536)->front(), "-Xmx6144M");
  request.memory_mib = 0;  // passed on unchanged: Java's own refusal shows as the game's exit
  // A figure from the request skips the lower bound that a total of 0 meets above.
  EXPECT_EQ(build(65536)->front(), "-Xmx0M");
}

TEST_F(LaunchArguments, PlaceholderTable) {
  // Without a type the table falls back to `release`; without an asset index the index name is
  // empty.
  game.vanilla.type.reset();
  game.vanilla.asset_index.reset();
  const std::string all =
      "${auth_player_name}|${auth_uuid}|${auth_access_token}|${auth_xuid}|${clientid}|"
      "${version_name}|${version_type}|${game_directory}|${assets_root}|${assets_index_name}|"
      "${natives_directory}|${classpath}|${launcher_name}|${launcher_version}|"
      "${quickPlayMultiplayer}|${quickPlayPath}";
  EXPECT_EQ(fill(all),
            "Steve|0123abcd456789ef0123456789abcdef|tok-123|||fabric-loader-0.16.9-1.21.1|release|"
            "/home/joueur/.tavrinlauncher/game|/home/joueur/.tavrinlauncher/assets||" +
                natives.string() +
                "|/l/a.jar:/l/b.jar|tavrin-launcher|0.3.0|play.example.test|"
                "/home/joueur/.tavrinlauncher/quick-play.json");
  EXPECT_EQ(fill("${auth_player_name}-${auth_player_name}${auth_uuid}${auth_uuid}"),
            "Steve-Steve0123abcd456789ef0123456789abcdef0123abcd456789ef0123456789abcdef");
  EXPECT_EQ(fill("${auth_xuid}"), "");
  // A name the table doesn't know stays as written, unlike `auth_xuid`, which is known and has an
  // empty value.
  EXPECT_EQ(fill("${resolution_width}x${user_type}"), "${resolution_width}x${user_type}");
  // Only the exact `${auth_player_name}` is replaced, so the extra dollar sign and brace around it
  // remain.
  EXPECT_EQ(fill("$${auth_player_name}}"), "$Steve}");
  EXPECT_EQ(fill("${auth_player_name"), "${auth_player_name");
  // One entry's value is the next one's input.
  profile.name = "${auth_access_token}";
  EXPECT_EQ(fill("${auth_player_name}"), "tok-123");
  game.classpath.clear();
  EXPECT_EQ(fill("[${classpath}]"), "[]");
  // A path that is not UTF-8 reaches Java with the replacement character.
  game.classpath = {std::filesystem::path("/l/\xff.jar")};
  // The byte 0xFF can't occur in UTF-8; it becomes U+FFFD, which is encoded as EF BF BD.
  EXPECT_EQ(fill("${classpath}"), "/l/\xEF\xBF\xBD.jar");
}

TEST_F(LaunchArguments, AnEmptyElementStays) {
  // Fabric's game arguments come last when fullscreen is off, so these two end the list. Dropping
  // the empty one would leave `--xuid` without its value.
  game.fabric.arguments.game = {PlainArgument{"--xuid"}, PlainArgument{"${auth_xuid}"}};
  auto args = build();
  ASSERT_TRUE(args);
  ASSERT_GE(args->size(), 2u);
  EXPECT_EQ((Args{(*args)[args->size() - 2], args->back()}), (Args{"--xuid", ""}));
}

TEST_F(LaunchArguments, MainClass) {
  // The main class is Fabric's if present, else vanilla's; with neither, the build fails instead
  // of giving a command line without one.
  game.fabric.main_class.reset();
  auto vanilla = build();
  ASSERT_TRUE(vanilla);
  EXPECT_NE(std::find(vanilla->begin(), vanilla->end(), "net.minecraft.Main"), vanilla->end());
  game.vanilla.main_class.reset();
  auto none = build();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Données de version invalides : classe principale absente.");
}

TEST(CollectArguments, OnlyTheLaunchFeatures) {
  auto args = decode_version_json(R"({"id":"x","arguments":{"game":[
      "a",
      {"rules":[{"action":"allow","features":{"has_quick_plays_support":true}}],"value":"b"},
      {"rules":[{"action":"allow","features":{"is_quick_play_multiplayer":true,
                                              "has_quick_plays_support":true}}],"value":["c","d"]},
      {"rules":[{"action":"allow","features":{"is_quick_play_singleplayer":true}}],"value":"e"},
      {"rules":[{"action":"allow","features":{"is_quick_play_multiplayer":false}}],"value":"f"},
      {"rules":[{"action":"allow","os":{"name":"osx"}}],"value":"g"},
      {"rules":[],"value":[]},
      "${auth_player_name}"]}})");
  ASSERT_TRUE(args);
  // `f` wants the multiplayer feature off while it is on, `e` needs a feature that isn't set, and
  // `g` is for another system. The group with empty rules has no values to add. Placeholders pass
  // through unfilled, since substitution is a separate step.
  EXPECT_EQ(collect_arguments(args->arguments.game, launch_features()),
            (Args{"a", "b", "c", "d", "${auth_player_name}"}));
}

}  // namespace
}  // namespace tavrin
