// The play button: checks, the launch, then the presence and the window.
#include <chrono>
#include <cstdio>

#include "auth/current_session.h"
#include "commands/commands.h"
#include "commands/launch_game.h"
#include "game/console/console.h"
#include "presence/presence.h"
#include "store/app_state.h"
#include "support/text.h"

namespace tavrin {
namespace {

// One launch at a time owns the installation, game/mods, game-output.log and the console.
constexpr const char* kGameRunning = "Minecraft est déjà lancé.";
constexpr const char* kLaunchRunning = "Minecraft est déjà en cours de lancement.";

// Held from the checks until the game runs under its supervisor (or the launch failed).
class LaunchClaim {
 public:
  explicit LaunchClaim(std::atomic<bool>& flag) : flag_(flag) {
    bool expected = false;
    owned_ = flag_.compare_exchange_strong(expected, true);
  }
  ~LaunchClaim() {
    if (owned_) flag_.store(false);
  }
  LaunchClaim(const LaunchClaim&) = delete;
  LaunchClaim& operator=(const LaunchClaim&) = delete;
  bool owned() const { return owned_; }

 private:
  std::atomic<bool>& flag_;
  bool owned_ = false;
};

LaunchRequest launch_request(const Stored& stored, const std::optional<std::string>& mode,
                             const std::optional<std::string>& server) {
  const Settings& s = stored.settings;
  LaunchRequest r;
  if (!s.memory_auto) r.memory_mib = std::uint64_t{s.memory_gb} * 1024;
  for (std::string_view piece : split_ws(s.java_args)) r.java_args.emplace_back(piece);
  r.disabled_personal_mods = stored.disabled_personal_mods;
  if (s.enabled_mods) r.enabled_mods.emplace(s.enabled_mods->begin(), s.enabled_mods->end());
  r.fullscreen = s.fullscreen;
  r.target = server ? LaunchTarget::server(*server) : LaunchTarget::game_mode(mode);
  return r;
}

std::int64_t unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

void apply_on_launch(WindowControl& window, const Settings& s) {
  if (s.on_launch == "quit") {
    if (s.keep_in_tray)
      window.hide();
    else
      window.exit(0);  // the game keeps running
  } else if (s.on_launch == "minimize") {
    window.minimize();
  }
}

}  // namespace

CommandReply cmd_play(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(mode, args.optional_text("mode"));
  TAVRIN_ARG(server, args.optional_text("server"));

  // 1. A copy of the session; it is neither checked for expiry nor refreshed here.
  const std::optional<Session> session = ctx.current_session.copy();
  if (!session) return reject_error(Error::not_signed_in());

  // 2-3.
  const Stored stored = stored_snapshot(ctx.app_state);
  if (server) {
    const auto& recent = stored.recent_servers;
    if (std::none_of(recent.begin(), recent.end(),
                     [&](const RecentServer& r) { return r.address == *server; }))
      return reject_error(Error::unknown_server());
  }

  LaunchClaim claim(ctx.launching);
  if (!claim.owned()) return reject_text(kLaunchRunning);
  if (console_running(ctx.console)) return reject_text(kGameRunning);

  // 4-6.
  const LaunchRequest launch = launch_request(stored, mode, server);
  // 7.1-7.2 run once the supervisor reads the game's output (a Discord slow to answer must not
  // stall a game that writes much at start); the exit puts the presence back to the launcher
  // only after this, so a game that ends at once does not stay shown as playing.
  auto on_started = [&] {
    std::fprintf(stderr, "[game] Minecraft lancé\n");
    set_presence_state(ctx.presence, PresencePlaying{!server.has_value(), unix_seconds()});
  };
  if (auto launched = launch_game(launch, *session, ctx, on_started); !launched) {
    std::fprintf(stderr, "[game] échec du lancement : %s\n", launched.error().message().c_str());
    return reject_error(launched.error());
  }

  // 7.3-7.4.
  apply_on_launch(ctx.window, stored.settings);
  return CommandReply::success("null");
}

}  // namespace tavrin
