// The command table and the dispatcher that every page call goes through.
#pragma once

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
// The rejection of an asynchronous call that found no thread to run it in time.
inline constexpr char kNoWorker[] =
    "Le launcher n'a pas pu démarrer cette opération : le système manque de ressources. "
    "Réessaie dans un instant.";

class Dispatcher : public CommandHandler {
 public:
  // Workers that the calls of one command may hold at once: well above what the page starts
  // (the home page's ping and one per recent server every few seconds, a search per change
  // of the query), so that calls stuck on a silent server never hold up a newer one.
  static constexpr std::size_t kThreadsPerCommand = 64;
  // A sign-in holds its worker for minutes, and the page starts one at a time.
  static constexpr std::size_t kThreadsPerSignIn = 4;

  // `table` is the page's commands unless a test hands in its own. Each asynchronous command
  // has a lane of its own in `pool`, whose size bounds the workers of all commands together.
  // `ctx` and `table` outlive `pool`.
  Dispatcher(AppContext& ctx, TaskPool& pool,
             const std::vector<CommandSpec>& table = command_table());
  // Sync commands answer before this returns; async ones later, from a worker. An async call
  // that finds no worker within the pool's longest wait is answered with kNoWorker, at once
  // when no thread can be had at all. Unknown names are rejected with "Command {} not
  // found"; a body that throws is rejected with kUnexpectedFailure. Never throws.
  void invoke(CommandRequest request, ReplyFn reply) override;

 private:
  void dispatch(CommandRequest request, ReplyFn reply);

  AppContext& ctx_;
  TaskPool& pool_;
  const std::vector<CommandSpec>& table_;
  std::unordered_map<const CommandSpec*, TaskPool::Lane> lanes_;
};

}  // namespace tavrin
