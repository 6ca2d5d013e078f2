/*
 * Takes one launch from configuration to a running Java process. launch_game fetches the manifest,
 * settles the version, target and mod choices, installs game and mods, builds the arguments, opens
 * the log, spawns the child and hands it to the supervisor. The steps run in sequence on the
 * calling thread, and a step that fails returns its error at once, so later steps rely on what
 * earlier ones left on disk. The helpers before it are decisions over the manifest and the
 * request, except the one that ties the supervisor's reports to the launcher's states by
 * reference.
 */
#include "commands/launch_game.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/data_paths.h"
#include "app/http_client.h"
#include "app/system_info.h"
#include "build_settings.h"
#include "game/console/console.h"
#include "game/console/output_pump.h"
#include "game/download/install_progress.h"
#include "game/install/install_game.h"
#include "game/launch/launch_arguments.h"
#include "game/launch/supervisor.h"
#include "game/manifest/fetch.h"
#include "game/mods/sync_mods.h"
#include "presence/presence.h"
#include "store/app_state.h"
#include "store/recent_servers.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

Outcome<void> create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(Error::io(IoError::from(ec)));
  return {};
}

// The game and its mods can leave anything at the log's path. A FIFO would block the open, a
// device or a link would send the output (and the truncation) elsewhere: whatever is not a plain
// file is removed and a fresh file takes its place.
Result<UniqueFd, IoError> open_game_log(const fs::path& path) {
  // The second pass covers a path that changes between the lstat and the open: the first pass
  // finds the intruder, the second removes it and creates the file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st {};
    // ENOENT from unlink means the entry vanished by itself, which is the wanted result. A
    // directory cannot be unlinked, so it ends the launch with an error.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && ::unlink(path.c_str()) != 0 &&
        errno != ENOENT)
      return fail(IoError::last());
    // O_NOFOLLOW turns a link at the path into ELOOP, O_NONBLOCK makes a FIFO without a reader
    // fail instead of waiting for one, and O_CLOEXEC keeps the descriptor out of the Java process.
    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!fd) {
      if (errno == ELOOP) continue;
      return fail(IoError::last());
    }
    // Asks the open descriptor rather than the path, so the answer holds for the very file that
    // will receive the output.
    if (::fstat(fd.get(), &st) != 0) return fail(IoError::last());
    if (S_ISREG(st.st_mode)) return fd;
  }
  return fail(IoError::msg("game-output.log is not a regular file"));
}

}  // namespace

SupervisorServices supervisor_services(Console& console, EventSink& events, AppState& state,
                                       Presence& presence) {
  // Both lambdas run long after this function has returned and hold references, so `state` and
  // `presence` must outlive the supervisor.
  return {console, events,
          [&state](const fs::path& quick_play) {
            if (auto server = read_quick_play(quick_play))
              record_recent_server(state, std::move(*server));
          },
          [&presence] { set_presence_state(presence, PresenceInLauncher{}); }};
}

// The arrays compare element by element as numbers, so 1.10.0 ranks above 1.9.9, which a text
// comparison would get wrong.
std::array<std::uint64_t, 3> parse_version_triple(std::string_view text) {
  text = text.substr(0, text.find_first_of("-+"));
  std::array<std::uint64_t, 3> triple{0, 0, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    std::uint64_t v = 0;
    // A bad piece costs its own slot and no more: "2.x.5" gives {2, 0, 5}.
    const bool digits = !piece.empty() && piece.find_first_not_of("0123456789") == piece.npos;
    if (digits) {
      auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
      // The slot is written on full success, so 18446744073709551616, one past the 64-bit range,
      // leaves its 0 in place.
      if (ec == std::errc() && end == piece.data() + piece.size()) triple[i] = v;
    }
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return triple;
}

Outcome<std::string> quick_play_target(const Manifest& manifest, const LaunchTarget& target) {
  if (target.kind == LaunchTarget::Kind::Server) return target.address;
  if (!target.mode) return manifest.server.host;
  for (const auto& mode : manifest.modes) {
    if (mode.id != *target.mode) continue;
    // Leaves the loop for the error below: a mode without a host does not fall back to the
    // configuration's server.
    if (!mode.host) break;
    return *mode.host;
  }
  return fail(Error::no_quick_play());
}

std::set<std::string> enabled_catalogue_set(const Manifest& manifest,
                                            const LaunchRequest& request) {
  // A set that is present but empty is a choice too: it enables no catalogue mod, and the defaults
  // do not apply.
  if (request.enabled_mods) return *request.enabled_mods;
  std::set<std::string> ids;
  for (const auto& m : manifest.mods)
    if (m.default_ && !m.hidden && m.available) ids.insert(m.id);
  return ids;
}

Outcome<void> launch_game(const LaunchRequest& request, const Session& session, AppContext& ctx,
                          const std::function<void()>& started) {
  // 1-3. Paths, one client for the whole launch, the signed configuration.
  auto paths = data_paths();
  if (!paths) return fail(std::move(paths).error());
  const http::Client client = launcher_http_client();
  const Downloader downloader{client, ctx.targets};
  auto manifest = fetch_manifest(paths->manifest, client, ctx.manifest_source);
  if (!manifest) return fail(std::move(manifest).error());

  // 4-7. Nothing is downloaded for the game before these checks.
  if (parse_version_triple(settings::kVersion) <
      parse_version_triple(manifest->min_launcher_version))
    return fail(Error::launcher_outdated());
  auto target = quick_play_target(*manifest, request.target);
  if (!target) return fail(std::move(target).error());
  const std::set<std::string> enabled = enabled_catalogue_set(*manifest, request);
  std::fprintf(stderr, "[manifest] n°%llu : Minecraft %s, Fabric %s, %zu mods activés\n",
               static_cast<unsigned long long>(manifest->serial),
               manifest->minecraft.version.c_str(), manifest->fabric.loader.c_str(),
               enabled.size());

  // 8-9. The game, then the mods.
  EventSink& events = ctx.events;
  const ProgressSink progress = [&events](const InstallProgress& p) {
    emit_install_progress(events, p);
  };
  auto game =
      install_game(downloader, *paths, {manifest->minecraft.version, manifest->fabric.loader},
                   ctx.install_endpoints, progress);
  if (!game) return fail(std::move(game).error());
  // Receives the same progress sink as the installation, so both phases report through one event
  // stream.
  TAVRIN_TRY(sync_mods(*manifest, enabled, request.disabled_personal_mods, downloader, *paths,
                       ctx.replacements, progress));

  // 10-11. The natives folder stays empty; only its path reaches the game.
  const fs::path natives = paths->natives / game->fabric.id;
  TAVRIN_TRY(create_dirs(natives));
  const LaunchInputs inputs{request,
                            session.profile.name,
                            session.profile.uuid,
                            session.minecraft_token,
                            *paths,
                            *game,
                            *target,
                            natives};
  auto args = build_launch_arguments(inputs, total_memory_mib());
  if (!args) return fail(std::move(args).error());

  // 12-13.
  TAVRIN_TRY(create_dirs(paths->game));
  TAVRIN_TRY(create_dirs(paths->logs));
  // Opened before the spawn: if the log cannot be opened, no game is running yet that would have
  // to be stopped.
  auto log_fd = open_game_log(paths->game_log);
  if (!log_fd) return fail(Error::io(log_fd.error()));

  // 14. Started directly: the arguments hold the access token and are never printed.
  auto child = ChildProcess::spawn_piped({game->java, std::move(*args), paths->game});
  if (!child) return fail(Error::spawn(child.error()));

  // 15. The game's own session of the console, then its supervisor.
  SupervisedGame supervised{
      std::move(*child), {}, {}, GameLog(std::move(*log_fd)), session.minecraft_token,
      paths->quick_play, {}};
  // The pipes are taken from supervised.child because *child was moved from just above.
  supervised.stdout_pipe = supervised.child.take_stdout();
  supervised.stderr_pipe = supervised.child.take_stderr();
  // Must precede the supervisor, which feeds this console: otherwise the game's first lines could
  // land in the previous session.
  begin_session(ctx.console);
  start_supervisor(std::move(supervised),
                   supervisor_services(ctx.console, ctx.events, ctx.app_state, ctx.presence),
                   started);
  return {};
}

}  // namespace tavrin
