// The self-update commands.
#include "commands/commands.h"
#include "game/console/console.h"
#include "update/update_commands.h"

namespace tavrin {

CommandReply cmd_check_update(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  auto reply = update::check_update(ctx.updater, ctx.pending_update);
  if (!reply) return CommandReply::reject(Rejection::text(reply.error()).json);
  return CommandReply::success(std::move(*reply));
}

CommandReply cmd_install_update(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  update::InstallServices services{ctx.events, [&ctx] { return console_running(ctx.console); },
                                   [&ctx] { return ctx.window.restart(); }};
  auto done = update::install_update(ctx.updater, ctx.pending_update, services);
  if (!done) return CommandReply::reject(Rejection::text(done.error()).json);
  // The restart is under way: this answer reaches no page (a failed restart was rejected).
  return CommandReply::success("null");
}

}  // namespace tavrin
