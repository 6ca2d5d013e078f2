/*
 * Maps a command name to its body and makes sure that the caller gets a reply. A request enters
 * through invoke, is looked up in the table by dispatch, and then either runs at once on the
 * calling thread or goes to the pool, in the lane the constructor reserved for that command. Both
 * ways end in run_body, which turns exceptions into rejections. The reply function is shared
 * between dispatch and the queued task, so a request that cannot be queued is still answered.
 */
#include "commands/dispatcher.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "commands/commands.h"

namespace tavrin {

// The middle field is sync: true runs the body on the calling thread, false sends it to the pool.
// Bodies that use the network or walk many files therefore need false, or they hold up the caller.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"play", false, cmd_play},
      {"login", false, cmd_login},
      {"add_skin", true, cmd_add_skin},
      {"site_feed", false, cmd_site_feed},
      {"get_stored", true, cmd_get_stored},
      {"list_skins", false, cmd_list_skins},
      {"apply_skin", false, cmd_apply_skin},
      {"use_account", false, cmd_use_account},
      {"system_info", true, cmd_system_info},
      {"rename_skin", true, cmd_rename_skin},
      {"remove_skin", true, cmd_remove_skin},
      {"game_console", true, cmd_game_console},
      {"check_update", false, cmd_check_update},
      {"save_settings", false, cmd_save_settings},
      {"get_catalogue", false, cmd_get_catalogue},
      {"server_status", false, cmd_server_status},
      {"storage_usage", false, cmd_storage_usage},
      {"clean_storage", false, cmd_clean_storage},
      {"open_game_dir", true, cmd_open_game_dir},
      {"open_logs_dir", true, cmd_open_logs_dir},
      {"remove_account", false, cmd_remove_account},
      {"install_update", false, cmd_install_update},
      {"restore_session", false, cmd_restore_session},
      {"search_modrinth", false, cmd_search_modrinth},
      {"add_personal_mod", true, cmd_add_personal_mod},
      {"modrinth_project", false, cmd_modrinth_project},
      {"finish_onboarding", true, cmd_finish_onboarding},
      {"clear_game_console", true, cmd_clear_game_console},
      {"list_personal_mods", false, cmd_list_personal_mods},
      {"remove_personal_mod", true, cmd_remove_personal_mod},
      {"update_personal_mod", false, cmd_update_personal_mod},
      {"install_modrinth_mod", false, cmd_install_modrinth_mod},
      {"set_personal_mod_enabled", true, cmd_set_personal_mod_enabled},
  };
  return table;
}

namespace {

// Commands that wait on the player (the sign-in waits up to five minutes for the browser).
bool waits_on_player(std::string_view name) { return name == "login"; }

// Runs a body; whatever it throws becomes a rejection, and the process goes on.
CommandReply run_body(const CommandSpec& entry, AppContext& ctx, const CommandRequest& request) {
  // The arguments are built inside the try as well, so an exception from reading them is handled
  // like one from the body.
  try {
    CommandArgs args(request.name, request);
    return entry.body(ctx, request, args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[launcher] commande %s interrompue : %s\n", entry.name, e.what());
  } catch (...) {
    std::fprintf(stderr, "[launcher] commande %s interrompue\n", entry.name);
  }
  // Reached only after a catch. The page gets this fixed text, while the exception's own message
  // goes to stderr alone.
  return CommandReply::reject(Rejection::text(kUnexpectedFailure).json);
}

}  // namespace

Dispatcher::Dispatcher(AppContext& ctx, TaskPool& pool, const std::vector<CommandSpec>& table)
    : ctx_(ctx), pool_(pool), table_(table) {
  // Lanes are keyed by the address of the entry inside table_, so the table must not grow or move
  // after construction. Separate lanes keep a sign-in waiting on its player from using up the
  // threads of other commands.
  for (const auto& entry : table_) {
    if (entry.sync) continue;
    lanes_.emplace(&entry, pool_.add_lane(waits_on_player(entry.name) ? kThreadsPerSignIn
                                                                      : kThreadsPerCommand));
  }
}

void Dispatcher::invoke(CommandRequest request, ReplyFn reply) {
  // The shell calls this from inside WebKit's C frames: nothing may leave it by exception.
  try {
    dispatch(std::move(request), std::move(reply));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[launcher] appel non distribué : %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[launcher] appel non distribué\n");
  }
}

// Names must match exactly, and the first match wins. For example, "get_stored" is sync and is
// answered before this returns, while "login" is queued and answered later from a worker.
void Dispatcher::dispatch(CommandRequest request, ReplyFn reply) {
  const CommandSpec* entry = nullptr;
  for (const auto& candidate : table_) {
    if (request.name == candidate.name) {
      entry = &candidate;
      break;
    }
  }
  if (!entry) {
    reply(CommandReply::reject(Rejection::text("Command " + request.name + " not found").json));
    return;
  }
  if (entry->sync) {
    reply(run_body(*entry, ctx_, request));
    return;
  }
  // Shared with the task: the call is answered here when the task never gets to run.
  auto answer = std::make_shared<ReplyFn>(std::move(reply));
  // The task may run after this function has returned, so it owns the request through the shared
  // pointer instead of referring to a local.
  auto shared = std::make_shared<CommandRequest>(std::move(request));
  const char* name = entry->name;
  // Stays false when spawn refuses the task or when anything in the try throws, which leads both
  // cases to the single rejection at the end.
  bool queued = false;
  try {
    // The task reaches the context, not the dispatcher: the pool, which waits for its tasks,
    // outlives the dispatcher but not the context.
    queued = pool_.spawn(
        [ctx = &ctx_, entry, shared, answer] { (*answer)(run_body(*entry, *ctx, *shared)); },
        lanes_.at(entry),
        [name, answer] {
          std::fprintf(stderr, "[launcher] commande %s non lancée : aucun fil libre\n", name);
          (*answer)(CommandReply::reject(Rejection::text(kNoWorker).json));
        });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[launcher] commande %s non lancée : %s\n", name, e.what());
  } catch (...) {
    std::fprintf(stderr, "[launcher] commande %s non lancée\n", name);
  }
  if (!queued) (*answer)(CommandReply::reject(Rejection::text(kNoWorker).json));
}

}  // namespace tavrin
