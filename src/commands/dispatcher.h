// The command table and the dispatcher that every page call goes through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "commands/command_args.h"
#include "commands/context.h"
#include "support/task_pool.h"

namespace tavrin {

// One command body: decodes its arguments, takes its states, answers once.
using CommandBody = CommandReply (*)(AppContext& ctx, const CommandRequest& request,
                                     const CommandArgs& args);

struct CommandSpec {
  const char* name;
  bool sync;  // runs to completion on the calling (main) thread
  CommandBody body;
};

// The 33 commands of the page.
const std::vector<CommandSpec>& command_table();
// Exact, case-sensitive match; null for an unknown name.
const CommandSpec* find_command(std::string_view name);

// The rejection of a command whose body failed in a way it did not foresee.
inline constexpr char kUnexpectedFailure[] =
    "Erreur interne du launcher : l'opération n'a pas pu aboutir.";
// The rejection of an asynchronous call that no thread could be found to run.
inline constexpr char kNoWorker[] =
    "Le launcher n'a pas pu démarrer cette opération : le système manque de ressources. "
    "Réessaie dans un instant.";

class Dispatcher : public CommandHandler {
 public:
  // `table` is the page's commands unless a test hands in its own.
  Dispatcher(AppContext& ctx, TaskPool& pool,
             const std::vector<CommandSpec>& table = command_table())
      : ctx_(ctx), pool_(pool), table_(table) {}
  // Sync commands answer before this returns; async ones later, from a worker, or at once
  // with kNoWorker when no thread can run them. Unknown names are rejected with
  // "Command {} not found"; a body that throws is rejected with kUnexpectedFailure. Never
  // throws.
  void invoke(CommandRequest request, ReplyFn reply) override;

 private:
  void dispatch(CommandRequest request, ReplyFn reply);

  AppContext& ctx_;
  TaskPool& pool_;
  const std::vector<CommandSpec>& table_;
  // Sign-ins wait for the player for minutes: they have workers of their own, so that any
  // number of them never holds up the other commands in `pool_`'s queue.
  TaskPool player_waits_{TaskPool::Limits{.max_threads = 4}};
};

// The rejection for a managed state that is missing (never in normal operation).
CommandReply missing_state(const char* state, const CommandRequest& request);

}  // namespace tavrin
