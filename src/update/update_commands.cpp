/*
 * Carries out the two update commands and turns their outcomes into replies or rejection texts.
 * check_update stores its answer in PendingUpdate and install_update works on a copy of it, so a
 * check that found an update has to come first. Each command builds its own Updater from the
 * configuration. Progress goes out as events while the package downloads.
 */
#include "update/update_commands.h"

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/json_reader.h"

namespace tavrin::update {
namespace {

constexpr const char* kGameRunning = "Ferme Minecraft avant de mettre à jour le launcher.";
constexpr const char* kNothingPending = "Aucune mise à jour à installer.";
constexpr const char* kAlreadyInstalling = "Une mise à jour est déjà en cours d'installation.";

// Every rejection but the running-game one is also a diagnostic line.
Unexpected<std::string> reject(std::string text) {
  std::fprintf(stderr, "[update] %s\n", text.c_str());
  std::fflush(stderr);
  return fail(std::move(text));
}

}  // namespace

std::string progress_payload(std::uint64_t done, std::optional<std::uint64_t> total) {
  // Doubled braces are literal ones in fmt. With 5 bytes done and no known total this gives
  // {"done":5,"total":null}.
  return fmt::format(R"({{"done":{},"total":{}}})", done,
                     total ? std::to_string(*total) : std::string("null"));
}

Result<std::string, std::string> check_update(const UpdaterConfig& config, PendingUpdate& pending) {
  auto updater = Updater::create(config);
  if (!updater) return reject(std::move(updater).error());
  auto answer = updater->check();
  if (!answer)
    return reject("Impossible de vérifier les mises à jour du launcher : " + answer.error());
  std::string reply = "null";
  if (*answer) reply = json::dump_compact(nlohmann::ordered_json{{"version", (*answer)->version}});
  // The reply is built before this move takes the version away. An empty answer is stored too and
  // clears an earlier update, whereas a failed check has already returned and leaves it alone.
  pending.replace(std::move(*answer));
  return reply;
}

Result<void, std::string> install_update(const UpdaterConfig& config, PendingUpdate& pending,
                                         InstallServices& services) {
  if (services.game_running && services.game_running()) return fail(std::string(kGameRunning));
  // Working on a copy lets a check replace the pending update during the download without changing
  // what is installed.
  auto update = pending.copy();
  if (!update) return reject(kNothingPending);
  if (!pending.begin_install()) return reject(kAlreadyInstalling);
  // Clears the installing flag on every return below. It is created only after begin_install
  // succeeded, so a refused second call cannot clear the flag of the installation under way.
  struct EndInstall {
    PendingUpdate& p;
    ~EndInstall() { p.end_install(); }
  } end_install{pending};

  auto updater = Updater::create(config);
  if (!updater) return reject("Téléchargement de la mise à jour impossible : " + updater.error());
  std::uint64_t done = 0;
  auto package =
      updater->download(*update, [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        // The callback reports the length of one chunk, while the event carries the sum: chunks of
        // 1000 and 500 bytes report 1000, then 1500.
        done += length;
        services.events.emit("update-progress", progress_payload(done, total));
      });
  if (!package) return reject("Téléchargement de la mise à jour impossible : " + package.error());
  auto installed = updater->install(*package);
  if (!installed) return reject("Installation de la mise à jour impossible : " + installed.error());
  // The package is already in place here, so a failed restart gets its own text asking for a
  // manual one.
  if (services.restart)
    if (auto failure = services.restart())
      return reject("La mise à jour est installée, mais le launcher n'a pas pu redémarrer (" +
                    *failure + "). Ferme-le puis relance-le pour utiliser la nouvelle version.");
  return {};
}

}  // namespace tavrin::update
