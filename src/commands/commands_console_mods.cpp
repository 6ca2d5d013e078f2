// Console and personal-mod commands.
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/data_paths.h"
#include "commands/commands.h"
#include "game/console/console.h"
#include "game/mods/mod_file_name.h"
#include "game/mods/mod_inspection.h"
#include "store/app_state.h"
#include "support/file_io.h"
#include "support/json_reader.h"
#include "support/text.h"
#include "support/url_codec.h"

namespace tavrin {
namespace fs = std::filesystem;

CommandReply cmd_game_console(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(after, args.u64("after"));
  return CommandReply::success(
      json::dump_compact(console_batch_json(console_entries_after(ctx.console, after))));
}

CommandReply cmd_clear_game_console(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  clear_console(ctx.console);
  return CommandReply::success("null");
}

// The file name of `add_personal_mod`: the header x-filename, form-decoded up to its first '&';
// empty when missing or not plain printable ASCII.
std::string personal_mod_name(const CommandRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name != "x-filename") continue;
    for (unsigned char c : value)
      if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
    return url_codec::form_decode(std::string_view(value).substr(0, value.find('&')));
  }
  return {};
}

CommandReply cmd_add_personal_mod(AppContext&, const CommandRequest& request, const CommandArgs&) {
  const std::string name = personal_mod_name(request);
  if (!request.has_body) return reject_error(Error::not_a_mod(name));
  auto paths = data_paths();
  if (!paths) return reject_error(paths.error());
  auto valid = valid_mod_file_name(name);
  if (!valid || !inspect_mod_bytes(request.body)) return reject_error(Error::not_a_mod(name));
  std::error_code ec;
  fs::create_directories(paths->personal_mods, ec);
  if (ec) return reject_error(Error::io(IoError::from(ec)));
  const fs::path target = paths->personal_mods / *valid;
  // Through a temporary file renamed over the mod, so that a crash leaves the old jar or the
  // new one, never a cut one; a link standing under the mod's name is replaced, not written
  // through.
  fs::path temporary = target;
  temporary += ".tmp";
  if (auto w = replace_file(target, temporary, request.body); !w)
    return reject_error(Error::io(w.error()));
  return CommandReply::success("null");
}

namespace {

// Drops every occurrence of `id` from the switched-off list; appends it once when `disable`.
CommandReply update_disabled(AppContext& ctx, const std::string& id, bool disable) {
  auto saved = ctx.app_state.modify([&](Stored& s) {
    auto& list = s.disabled_personal_mods;
    std::erase(list, id);
    if (disable) list.push_back(id);
  });
  if (!saved) return save_failed(saved.error());
  return CommandReply::success("null");
}

}  // namespace

CommandReply cmd_remove_personal_mod(AppContext& ctx, const CommandRequest&,
                                     const CommandArgs& args) {
  TAVRIN_ARG(id, args.text("id"));
  auto paths = data_paths();
  if (!paths) return reject_error(paths.error());
  auto valid = valid_mod_file_name(id);
  if (!valid) return reject_error(Error::not_a_mod(id));
  if (::unlink((paths->personal_mods / *valid).c_str()) != 0 && errno != ENOENT)
    return reject_error(Error::io(IoError::last()));
  return update_disabled(ctx, id, false);
}

CommandReply cmd_set_personal_mod_enabled(AppContext& ctx, const CommandRequest&,
                                          const CommandArgs& args) {
  TAVRIN_ARG(id, args.text("id"));
  TAVRIN_ARG(enabled, args.boolean("enabled"));
  return update_disabled(ctx, id, !enabled);
}

}  // namespace tavrin
