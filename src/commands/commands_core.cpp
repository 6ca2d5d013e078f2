// State, settings, folder and storage commands.
#include <sys/stat.h>

#include <filesystem>

#include "app/storage.h"
#include "app/system_info.h"
#include "commands/commands.h"
#include "presence/presence.h"
#include "store/app_state.h"
#include "store/stored.h"

namespace tavrin {
namespace fs = std::filesystem;

// CommandReply::reject takes an already serialized rejection, so plain text must pass through
// Rejection::text first; the result of error_text goes in as it is.
CommandReply reject_text(const std::string& text) {
  return CommandReply::reject(Rejection::text(text).json);
}

CommandReply reject_error(const Error& e) { return CommandReply::reject(error_text(e)); }

// For the IoError of a failed AppState::modify; other command files use it too, so that a failed
// save reads the same everywhere.
CommandReply save_failed(const IoError& e) {
  return reject_text("Impossible d'enregistrer les réglages : " + e.text());
}

CommandReply cmd_get_stored(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  return CommandReply::success(stored_compact(stored_snapshot(ctx.app_state)));
}

CommandReply cmd_finish_onboarding(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  // The reply depends on the save: "null" goes out only when modify reports no error.
  auto saved = ctx.app_state.modify([](Stored& s) { s.onboarded = true; });
  if (!saved) return save_failed(saved.error());
  return CommandReply::success("null");
}

CommandReply cmd_system_info(AppContext&, const CommandRequest&, const CommandArgs&) {
  auto reply = system_info();
  if (!reply) return reject_error(reply.error());
  return CommandReply::success(std::move(*reply));
}

namespace {

// Creates data_dir/name and hands it to the opener.
CommandReply open_folder(AppContext& ctx, const char* name) {
  fs::path dir = ctx.app_state.data_dir / name;
  std::error_code ec;
  // A folder that already exists is no error here, so the command also works before anything has
  // been written to it.
  fs::create_directories(dir, ec);
  if (ec) return reject_text(IoError::from(ec).text());
  // The opener returns an error text on failure and an empty optional on success, so a value here
  // means rejection.
  if (auto err = ctx.opener.open(path_text(dir))) return reject_text(*err);
  return CommandReply::success("null");
}

}  // namespace

CommandReply cmd_open_game_dir(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  return open_folder(ctx, "game");
}

CommandReply cmd_open_logs_dir(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  return open_folder(ctx, "logs");
}

CommandReply cmd_storage_usage(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  // Already on a worker of the pool, off the main thread: the walk runs here.
  return CommandReply::success(measure_storage(ctx.app_state.data_dir).to_json());
}

CommandReply cmd_clean_storage(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  // The bare number is already valid JSON, so it needs no serializer.
  return CommandReply::success(std::to_string(clean_storage(ctx.app_state.data_dir)));
}

CommandReply cmd_save_settings(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(settings, args.record<Settings>("settings", read_settings));
  Settings previous;
  auto saved = ctx.app_state.modify([&](Stored& s) {
    // Copied inside the same modify that overwrites it, so previous holds exactly the settings
    // this save replaces, even if another command saved just before.
    previous = clone_settings(s.settings);
    s.settings = clone_settings(settings);
  });
  // Returning here keeps the presence and the autostart entry untouched when the settings could
  // not be stored.
  if (!saved) return save_failed(saved.error());
  if (previous.discord_presence != settings.discord_presence)
    set_presence_enabled(ctx.presence, settings.discord_presence);
  // Only a changed value reaches the system: going from false to true calls enable, true to false
  // calls disable, and saving an unrelated setting calls neither.
  if (previous.start_with_system != settings.start_with_system) {
    const std::optional<std::string> err =
        settings.start_with_system ? ctx.autostart.enable() : ctx.autostart.disable();
    if (err) return reject_text("Démarrage avec l'ordinateur impossible : " + *err);
  }
  return CommandReply::success("null");
}

}  // namespace tavrin
