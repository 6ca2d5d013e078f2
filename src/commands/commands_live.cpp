// The home screen's live data: a server's status by server-list ping and the site's feed.
// Neither ever rejects once its arguments are read.
#include "commands/commands.h"
#include "site/site_feed.h"
#include "status/server_status.h"

namespace tavrin {

CommandReply cmd_server_status(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(host, args.text("host"));
  return CommandReply::success(server_status_json(server_status(host, ctx.status)));
}

CommandReply cmd_site_feed(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  return CommandReply::success(site_feed_json(fetch_site_feed(ctx.site_feed)));
}

}  // namespace tavrin
