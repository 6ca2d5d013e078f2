// The plugin commands the shell answers itself, once the permission table has granted them.
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "desktop/permissions.h"
#include "shell/page_bridge.h"
#include "shell/shell.h"

namespace tavrin {

namespace {

// A successful reply carries JSON text, so a command without a result answers the literal null.
CommandReply null_reply() { return CommandReply::success("null"); }
CommandReply boolean(bool value) { return CommandReply::success(value ? "true" : "false"); }

}  // namespace

// What one command sees while it runs. It refers to the shell and the parsed arguments without
// owning them, so it must not be kept after plugin_command returns.
struct AppShell::PluginCall {
  AppShell& shell;
  GtkWindow* window;
  const nlohmann::json& args;
  std::string cmd;  // the name after its service

  // An absent key and a value that is not a string both give nothing, so callers report either one
  // as missing.
  std::optional<std::string> text(const char* key) const {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }
  // For `listen` without its event this reads: invalid args `event` for command `listen`: command
  // listen missing required key event.
  CommandReply missing(const char* key) const {
    return reject_text("invalid args `" + std::string(key) + "` for command `" + cmd +
                       "`: command " + cmd + " missing required key " + key);
  }
};

// Looks the full name up in a fixed table and runs the entry's function on the parsed arguments.
// The functions touch the window and the view directly, so this belongs on the GTK thread.
// Permission is not checked here; it has to be settled before the call.
CommandReply AppShell::plugin_command(const std::string& name, const std::string& args_json) {
  using Run = CommandReply (*)(PluginCall&);
  constexpr Run toggle_maximize = [](PluginCall& c) {
    if (gtk_window_is_maximized(c.window))
      gtk_window_unmaximize(c.window);
    else
      gtk_window_maximize(c.window);
    return null_reply();
  };
  // GTK reports logical pixels and the page is given physical ones: 1200 by 800 at scale factor 2
  // is answered as 2400 by 1600.
  constexpr Run size = [](PluginCall& c) {
    int width = 0, height = 0;
    gtk_window_get_size(c.window, &width, &height);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(c.window));
    return CommandReply::success(
        nlohmann::json{{"width", width * scale}, {"height", height * scale}}.dump());
  };
  constexpr Run open = [](PluginCall& c) {
    // The two commands sharing this function name their argument differently; the command name
    // tells which key to read.
    const char* key = c.cmd == "open_url" ? "url" : "path";
    auto target = c.text(key);
    if (!target) return c.missing(key);
    // The check comes before the opener is involved, so a refused target is never handed to it.
    if (!opener_url_allowed(*target)) return reject_text(url_not_allowed_text(*target));
    if (auto err = c.shell.opener_.open(*target)) return reject_text(*err);
    return null_reply();
  };
  struct BuiltIn {
    std::string_view name;
    Run run;
  };
  // The entries capture nothing, which lets them convert to plain function pointers and the table
  // be a compile-time constant. Whatever an entry needs must come through PluginCall.
  static constexpr BuiltIn kBuiltIns[] = {
      {"plugin:window|minimize",
       [](PluginCall& c) { return gtk_window_iconify(c.window), null_reply(); }},
      {"plugin:window|toggle_maximize", toggle_maximize},
      {"plugin:window|internal_toggle_maximize", toggle_maximize},
      {"plugin:window|is_maximized",
       [](PluginCall& c) { return boolean(gtk_window_is_maximized(c.window)); }},
      {"plugin:window|close",
       [](PluginCall& c) { return gtk_window_close(c.window), null_reply(); }},
      {"plugin:window|start_dragging",
       [](PluginCall& c) {
         const AppShell& s = c.shell;
         // GTK needs the button, root position and time of the press that starts a move, and the
         // page's message has none of them, so those recorded by on_button_press are used. Button
         // 0 means no press has been seen yet; the command then does nothing but still succeeds.
         if (s.press_button_ != 0)
           gtk_window_begin_move_drag(c.window, static_cast<gint>(s.press_button_),
                                      static_cast<gint>(s.press_x_), static_cast<gint>(s.press_y_),
                                      s.press_time_);
         return null_reply();
       }},
      {"plugin:window|title",
       [](PluginCall& c) {
         return CommandReply::success(json_string(gtk_window_get_title(c.window)));
       }},
      {"plugin:window|is_visible",
       [](PluginCall& c) { return boolean(gtk_widget_get_visible(GTK_WIDGET(c.window))); }},
      {"plugin:window|is_focused",
       [](PluginCall& c) { return boolean(gtk_window_is_active(c.window)); }},
      {"plugin:window|is_decorated",
       [](PluginCall& c) { return boolean(gtk_window_get_decorated(c.window)); }},
      {"plugin:window|is_resizable",
       [](PluginCall& c) { return boolean(gtk_window_get_resizable(c.window)); }},
      {"plugin:window|inner_size", size},
      {"plugin:window|outer_size", size},
      {"plugin:window|scale_factor",
       [](PluginCall& c) {
         return CommandReply::success(
             std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(c.window))));
       }},
      {"plugin:webview|set_webview_zoom",
       [](PluginCall& c) {
         auto it = c.args.find("value");
         if (it == c.args.end()) return c.missing("value");
         // The order matters: get<double>() throws on a value that is not a number, so is_number()
         // has to be tested first. Zero and negative levels are refused along with infinite ones.
         if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() <= 0)
           return reject_text(
               "invalid args `value` for command `set_webview_zoom`: expected a positive number");
         // The level is a factor: 1.5 shows the page at 150 %.
         webkit_web_view_set_zoom_level(c.shell.view_, it->get<double>());
         return null_reply();
       }},
      {"plugin:event|listen",
       [](PluginCall& c) {
         auto event = c.text("event");
         if (!event) return c.missing("event");
         // The reply holds no listener id, and `unlisten` accordingly reads no arguments.
         c.shell.listen_page(*event);
         return null_reply();
       }},
      {"plugin:event|unlisten", [](PluginCall&) { return null_reply(); }},
      {"plugin:opener|open_url", open},
      {"plugin:opener|reveal_item_in_dir", open},
      {"plugin:app|name",
       [](PluginCall& c) {
         return CommandReply::success(json_string(c.shell.config_.product_name));
       }},
      {"plugin:app|version",
       [](PluginCall& c) { return CommandReply::success(json_string(c.shell.config_.version)); }},
      {"plugin:app|identifier",
       [](PluginCall& c) {
         return CommandReply::success(json_string(c.shell.config_.identifier));
       }},
      {"plugin:app|bundle_type",
       [](PluginCall& c) {
         return CommandReply::success(json_string(c.shell.config_.bundle_type));
       }},
      {"plugin:app|shell_version",
       [](PluginCall& c) { return CommandReply::success(json_string(c.shell.config_.version)); }},
      {"plugin:app|supports_multiple_windows", [](PluginCall&) { return boolean(false); }},
  };

  // With exceptions off, malformed text gives a discarded value instead of throwing. That value,
  // like an array or a null, is not an object and is replaced by an empty one, so commands without
  // arguments still run and the others report their missing key.
  nlohmann::json args = nlohmann::json::parse(args_json, nullptr, false);
  if (!args.is_object()) args = nlohmann::json::object();
  // "plugin:window|close" gives "close". A name without a bar is kept whole, because npos + 1
  // wraps to 0.
  PluginCall call{*this, window_, args, name.substr(name.find('|') + 1)};
  for (const auto& b : kBuiltIns)
    if (b.name == name) return b.run(call);
  // Reached by a name that matches no entry exactly.
  return reject_text("Command " + name + " not supported");
}

}  // namespace tavrin
