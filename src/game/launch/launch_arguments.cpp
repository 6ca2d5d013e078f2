/*
 * Builds the argument list for starting the game's JVM. The pieces are first gathered in the order
 * Java expects, with conditional arguments kept or dropped by their rules, and still hold their
 * placeholders. A table made once from the launch inputs then fills every gathered argument in a
 * final pass.
 */
#include "game/launch/launch_arguments.h"

#include "app/system_info.h"
#include "build_settings.h"
#include "support/text.h"

namespace tavrin {
namespace {

std::string path_text(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

std::string without_dashes(std::string uuid) {
  std::erase(uuid, '-');
  return uuid;
}

void append(std::vector<std::string>& out, std::vector<std::string> more) {
  for (auto& s : more) out.push_back(std::move(s));
}

}  // namespace

const std::vector<std::string>& launch_features() {
  static const std::vector<std::string> features = {"is_quick_play_multiplayer",
                                                    "has_quick_plays_support"};
  return features;
}

// Order is kept. A conditional argument adds all its texts or none, so an option and its separate
// value stay together.
std::vector<std::string> collect_arguments(std::span<const Argument> list,
                                           std::span<const std::string> features) {
  std::vector<std::string> out;
  for (const auto& arg : list) {
    if (const auto* plain = std::get_if<PlainArgument>(&arg)) {
      out.push_back(plain->text);
      continue;
    }
    const auto& cond = std::get<ConditionalArgument>(arg);
    if (rules_allow(cond.rules, features))
      out.insert(out.end(), cond.value.texts.begin(), cond.value.texts.end());
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> placeholder_table(const LaunchInputs& in) {
  std::string classpath;
  for (const auto& entry : in.game.classpath) {
    // The separator goes in before an entry once there is text: a.jar and b.jar give
    // "a.jar:b.jar", and an empty list gives an empty string.
    if (!classpath.empty()) classpath += ':';
    classpath += path_text(entry);
  }
  return {
      {"auth_player_name", in.player_name},
      {"auth_uuid", without_dashes(in.player_uuid)},
      {"auth_access_token", in.access_token},
      {"auth_xuid", ""},
      {"clientid", ""},
      {"version_name", in.game.fabric.id},
      {"version_type", in.game.vanilla.type.value_or("release")},
      {"game_directory", path_text(in.paths.game)},
      {"assets_root", path_text(in.paths.assets)},
      {"assets_index_name", in.game.vanilla.asset_index ? in.game.vanilla.asset_index->id : ""},
      {"natives_directory", path_text(in.natives)},
      {"classpath", std::move(classpath)},
      {"launcher_name", kLauncherName},
      {"launcher_version", settings::kVersion},
      {"quickPlayMultiplayer", in.quick_play_target},
      {"quickPlayPath", path_text(in.paths.quick_play)},
  };
}

std::string fill_placeholders(std::string text,
                              const std::vector<std::pair<std::string, std::string>>& table) {
  // Pairs are applied one after another to the whole text, so a value that contains the
  // placeholder of a later pair is filled in turn, while one naming its own or an earlier pair
  // stays as written. Reordering the table can therefore change the result.
  for (const auto& [key, value] : table) {
    const std::string placeholder = "${" + key + "}";
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, from)) {
      out.append(text, from, at - from);
      out += value;
      // The search resumes after the placeholder in the source text, so the inserted value is not
      // searched for the same key and the loop ends. With k set to v, "a${k}b${k}" moves from to
      // 5, then 10, and yields "avbv".
      from = at + placeholder.size();
    }
    // A match moves from forward by at least the three characters of "${}", so zero can only mean
    // there was none, and text is left untouched.
    if (from == 0) continue;  // not present
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

Outcome<std::vector<std::string>> build_launch_arguments(const LaunchInputs& in,
                                                         std::uint64_t total_memory_mib) {
  // The Fabric profile's main class wins, and the vanilla one serves only when the profile has
  // none.
  const auto& main_class =
      in.game.fabric.main_class ? in.game.fabric.main_class : in.game.vanilla.main_class;
  if (!main_class) return fail(Error::invalid_version("classe principale absente"));
  const auto table = placeholder_table(in);
  // A heap chosen by the player is used as given, so 4096 becomes "-Xmx4096M".
  const std::uint64_t heap = in.request.memory_mib.value_or(auto_heap_mib(total_memory_mib));
  const auto& features = launch_features();

  std::vector<std::string> args;
  args.push_back("-Xmx" + std::to_string(heap) + "M");
  // Placed after the computed heap, so a player's own -Xmx comes later on the command line, and
  // HotSpot takes the last one given.
  append(args, in.request.java_args);
  if (in.game.logging_argument) args.push_back(*in.game.logging_argument);
  append(args, collect_arguments(in.game.vanilla.arguments.jvm, features));
  append(args, collect_arguments(in.game.fabric.arguments.jvm, features));
  // This position matters: java reads options only before the main class and passes whatever
  // follows to the game.
  args.push_back(*main_class);
  append(args, collect_arguments(in.game.vanilla.arguments.game, features));
  append(args, collect_arguments(in.game.fabric.arguments.game, features));
  if (in.request.fullscreen) args.push_back("--fullscreen");

  // Filling comes last and works on one element at a time, so a value with spaces, such as a
  // folder name, remains a single argument. It covers the player's own options and the logging
  // argument too.
  for (auto& a : args) a = fill_placeholders(std::move(a), table);
  return args;
}

}  // namespace tavrin
