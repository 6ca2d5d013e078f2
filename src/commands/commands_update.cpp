// The self-update commands.
#include "commands/commands.h"
#include "commands/dispatcher.h"
#include "game/console/console.h"
#include "update/update_commands.h"

namespace tavrin {
namespace {

struct NoEvents : EventSink {
  void emit(std::string_view, std::string) override {}
};

const update::UpdaterConfig& updater_config(const AppContext& ctx) {
  static const update::UpdaterConfig production = update::UpdaterConfig::from_settings();
  return ctx.updater ? *ctx.updater : production;
}

}  // namespace

CommandReply cmd_check_update(AppContext& ctx, const CommandRequest& request, const CommandArgs&) {
  if (!ctx.pending_update) return missing_state("pending_update", request);
  auto reply = update::check_update(updater_config(ctx), *ctx.pending_update);
  if (!reply) return CommandReply::reject(Rejection::text(reply.error()).json);
  return CommandReply::success(std::move(*reply));
}

CommandReply cmd_install_update(AppContext& ctx, const CommandRequest& request,
                                const CommandArgs&) {
  if (!ctx.pending_update) return missing_state("pending_update", request);
  if (!ctx.console) return missing_state("console", request);
  NoEvents no_events;
  update::InstallServices services{ctx.events ? *ctx.events : static_cast<EventSink&>(no_events),
                                   [&ctx] { return console_running(*ctx.console); },
                                   [&ctx]() -> std::optional<std::string> {
                                     if (!ctx.window) return std::nullopt;
                                     return ctx.window->restart();
                                   }};
  auto done = update::install_update(updater_config(ctx), *ctx.pending_update, services);
  if (!done) return CommandReply::reject(Rejection::text(done.error()).json);
  // The restart is under way: this answer reaches no page (a failed restart was rejected).
  return CommandReply::success("null");
}

}  // namespace tavrin
