/*
 * Decides which plugin commands and which URLs a page may use. build_table() joins each service
 * prefix with its command names and sorts the result; allowed_commands() builds that once and
 * shares it. plugin_command_allowed() finds a command by binary search and tests the window label
 * with glob_match(), which opener_url_allowed() also uses for its URL patterns. A command without
 * a matching grant and a URL without a matching pattern are refused, and the two text functions
 * only word the refusal.
 */
#include "desktop/permissions.h"

#include <algorithm>
#include <array>

namespace tavrin {

namespace {

struct Service {
  std::string_view prefix;
  std::vector<std::string_view> commands;
};

std::vector<CommandGrant> build_table() {
  const std::array<Service, 10> services = {{
      {"plugin:app|",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"plugin:event|", {"emit", "emit_to", "listen", "unlisten"}},
      {"plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"plugin:menu|",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"plugin:path|",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"plugin:resources|", {"close"}},
      {"plugin:tray|",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"plugin:webview|",
       {"get_all_webviews", "internal_toggle_devtools", "set_webview_zoom", "webview_position",
        "webview_size"}},
      {"plugin:window|",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "start_dragging",
        "theme",
        "title",
        "toggle_maximize"}},
      {"plugin:opener|", {"open_url", "reveal_item_in_dir"}},
  }};
  // Names are built once and kept for the life of the process.
  static std::vector<std::string> names;
  // Grants hold string_views into these strings, so the vector must be complete before the first
  // view is taken and must not change afterwards; a second run would leave the earlier table
  // dangling.
  names.clear();
  for (const auto& s : services)
    for (auto c : s.commands) names.push_back(std::string(s.prefix) + std::string(c));
  // Granted both by the window default set and singly.
  names.push_back("plugin:window|is_maximized");
  names.push_back("plugin:window|internal_toggle_maximize");
  // The binary search in plugin_command_allowed() needs this order, which also puts duplicate
  // names side by side.
  std::sort(names.begin(), names.end());
  std::vector<CommandGrant> table;
  table.reserve(names.size());
  for (const auto& n : names) table.push_back({n, "main"});
  return table;
}

}  // namespace

const std::vector<CommandGrant>& allowed_commands() {
  static const std::vector<CommandGrant> table = build_table();
  return table;
}

bool plugin_command_allowed(std::string_view command, std::string_view window_label,
                            bool from_app_origin) {
  if (!from_app_origin) return false;
  const auto& table = allowed_commands();
  // lower_bound stops at the first entry not less than command: the first of its grants, or a
  // different name or the end when there is none, and then the loop does not run.
  auto it =
      std::lower_bound(table.begin(), table.end(), command,
                       [](const CommandGrant& g, std::string_view c) { return g.command < c; });
  for (; it != table.end() && it->command == command; ++it)
    if (glob_match(it->window_label, window_label)) return true;
  return false;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

bool glob_match(std::string_view p, std::string_view t) {
  // star is the position of the last '*' taken in the pattern, npos until there is one; mark is
  // where the text not yet absorbed by it begins.
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (star != std::string_view::npos) {
      // Mismatch after a star: let it absorb one more character and retry behind it. "*ab" on
      // "aab" first takes 'a', fails on the second 'a', restarts with mark 1 and then matches.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Pattern left over after the trailing stars would need more text, so it is no match.
  return pi == p.size();
}

bool opener_url_allowed(std::string_view url) {
  for (std::string_view pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
    if (glob_match(pattern, url)) return true;
  return false;
}

std::string url_not_allowed_text(std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}

}  // namespace tavrin
