// The plugin commands the shell answers itself, once the permission table has granted them.
#include <cmath>
#include <deque>
#include <nlohmann/json.hpp>

#include "desktop/permissions.h"
#include "shell/page_bridge.h"
#include "shell/shell.h"

namespace tavrin {

CommandReply AppShell::plugin_command(const std::string& name, const std::string& args_json) {
  nlohmann::json args = nlohmann::json::parse(args_json, nullptr, false);
  if (!args.is_object()) args = nlohmann::json::object();
  const std::string cmd = name.substr(name.find('|') + 1);
  const std::string service = name.substr(7, name.find('|') - 7);
  auto text_arg = [&](const char* key) -> std::optional<std::string> {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto missing = [&](const char* key) {
    return reject_text("invalid args `" + std::string(key) + "` for command `" + cmd +
                       "`: command " + cmd + " missing required key " + key);
  };
  const CommandReply null_reply = CommandReply::success("null");
  GtkWindow* w = window_;

  if (service == "window") {
    if (cmd == "minimize") return gtk_window_iconify(w), null_reply;
    if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(w))
        gtk_window_unmaximize(w);
      else
        gtk_window_maximize(w);
      return null_reply;
    }
    if (cmd == "is_maximized")
      return CommandReply::success(gtk_window_is_maximized(w) ? "true" : "false");
    if (cmd == "close") return gtk_window_close(w), null_reply;
    if (cmd == "start_dragging") {
      if (press_button_ != 0)
        gtk_window_begin_move_drag(w, static_cast<gint>(press_button_), static_cast<gint>(press_x_),
                                   static_cast<gint>(press_y_), press_time_);
      return null_reply;
    }
    if (cmd == "title") return CommandReply::success(json_string(gtk_window_get_title(w)));
    if (cmd == "is_visible")
      return CommandReply::success(gtk_widget_get_visible(GTK_WIDGET(w)) ? "true" : "false");
    if (cmd == "is_focused")
      return CommandReply::success(gtk_window_is_active(w) ? "true" : "false");
    if (cmd == "is_decorated")
      return CommandReply::success(gtk_window_get_decorated(w) ? "true" : "false");
    if (cmd == "is_resizable")
      return CommandReply::success(gtk_window_get_resizable(w) ? "true" : "false");
    if (cmd == "inner_size" || cmd == "outer_size") {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return CommandReply::success(
          nlohmann::json{{"width", width * scale}, {"height", height * scale}}.dump());
    }
    if (cmd == "scale_factor")
      return CommandReply::success(std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(w))));
  } else if (service == "webview") {
    if (cmd == "set_webview_zoom") {
      auto it = args.find("value");
      if (it == args.end()) return missing("value");
      if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() <= 0)
        return reject_text(
            "invalid args `value` for command `set_webview_zoom`: expected a positive number");
      webkit_web_view_set_zoom_level(view_, it->get<double>());
      return null_reply;
    }
  } else if (service == "event") {
    if (cmd == "listen") {
      auto event = text_arg("event");
      if (!event) return missing("event");
      listened_.insert(*event);
      // Deliver what waited for this name, in order.
      std::deque<std::pair<std::string, std::string>> rest, now;
      for (auto& e : queued_) (e.first == *event ? now : rest).push_back(std::move(e));
      // Deferred so the page has its listen promise before the first event.
      queued_ = std::move(rest);
      for (auto& e : now) run_on_main([this, e] { push_to_page(e.first, e.second); });
      return null_reply;
    }
    if (cmd == "unlisten") return null_reply;
  } else if (service == "opener") {
    const char* key = cmd == "open_url" ? "url" : "path";
    if (cmd == "open_url" || cmd == "reveal_item_in_dir") {
      auto target = text_arg(key);
      if (!target) return missing(key);
      if (!opener_url_allowed(*target)) return reject_text(url_not_allowed_text(*target));
      if (auto err = opener_.open(*target)) return reject_text(*err);
      return null_reply;
    }
  } else if (service == "app") {
    if (cmd == "name") return CommandReply::success(json_string(config_.product_name));
    if (cmd == "version") return CommandReply::success(json_string(config_.version));
    if (cmd == "identifier") return CommandReply::success(json_string(config_.identifier));
    if (cmd == "bundle_type") return CommandReply::success(json_string(config_.bundle_type));
    if (cmd == "shell_version") return CommandReply::success(json_string(config_.version));
    if (cmd == "supports_multiple_windows") return CommandReply::success("false");
  }
  return reject_text("Command " + name + " not supported");
}

}  // namespace tavrin
