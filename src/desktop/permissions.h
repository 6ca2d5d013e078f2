// Which shell and plugin commands the page may call, resolved into a fixed table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct CommandGrant {
  std::string_view command;       // full name, "plugin:window|minimize"
  std::string_view window_label;  // window pattern; only "main" here
};

// The resolved table, ordered by command name; the two commands granted twice appear twice.
const std::vector<CommandGrant>& allowed_commands();

// A "plugin:" command passes when a grant matches it for a call from the application's own
// page in a window with this label.
bool plugin_command_allowed(std::string_view command, std::string_view window_label,
                            bool from_app_origin);

// The rejection text of a refused "plugin:" command.
std::string not_allowed_text(std::string_view command);

// The opener's URL scope: mailto:, tel:, http:// and https:// addresses, matched as globs on the
// whole URL.
bool opener_url_allowed(std::string_view url);
std::string url_not_allowed_text(std::string_view url);

// Whole-string glob with '*' (any run of characters) and '?' (one character).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tavrin
