// The command table and the dispatcher that every page call goes through.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The rejection of a command whose body failed in a way it did not foresee.
inline constexpr char kUnexpectedFailure[] =
    "Erreur interne du launcher : l'opération n'a pas pu aboutir.";
// The rejection of an asynchronous call that no thread could be found to run.
inline constexpr char kNoWorker[] =
    "Le launcher n'a pas pu démarrer cette opération : le système manque de ressources. "
    "Réessaie dans un instant.";

class Dispatcher : public CommandHandler {
 public:
  // Threads that the calls of one command may hold at once.
  static constexpr std::size_t kThreadsPerCommand = 8;

  // `table` is the page's commands unless a test hands in its own. `pool` runs the
  // commands that work on this machine alone; each other asynchronous command has threads of
  // its own (made as `pool`'s are), so that calls waiting on a server, the browser or Discord
  // hold up only calls of the same command.
  Dispatcher(AppContext& ctx, TaskPool& pool,
             const std::vector<CommandSpec>& table = command_table());
  // Sync commands answer before this returns; async ones later, from a worker, or at once
  // with kNoWorker when no thread can run them. Unknown names are rejected with
  // "Command {} not found"; a body that throws is rejected with kUnexpectedFailure. Never
  // throws.
  void invoke(CommandRequest request, ReplyFn reply) override;

 private:
  void dispatch(CommandRequest request, ReplyFn reply);

  TaskPool& pool_for(const CommandSpec& entry);

  AppContext& ctx_;
  TaskPool& pool_;
  const std::vector<CommandSpec>& table_;
  std::unordered_map<const CommandSpec*, std::unique_ptr<TaskPool>> own_threads_;
};

}  // namespace tavrin
