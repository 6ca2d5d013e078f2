#include "shell/shell.h"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>

#include "desktop/autostart.h"
#include "desktop/embedded_files.h"
#include "desktop/invoke_key.h"
#include "desktop/permissions.h"
#include "shell/bridge_script.h"
#include "support/text.h"
#include "update/installer.h"

namespace tavrin {

namespace {

constexpr std::size_t kMaxQueuedEvents = 1024;
constexpr int kResizeBorder = 6;
constexpr char kResizedEvent[] = "tavrin://resized";
// Memory the web process aims to stay under, in MiB (it frees caches as it nears it).
constexpr unsigned kWebProcessMemoryLimitMb = 160;

std::string app_prefix() { return std::string(kAppOrigin) + "/"; }

bool is_app_uri(const char* uri) {
  return uri && std::string_view(uri).substr(0, app_prefix().size()) == app_prefix();
}

// Page strings and command names may hold invalid UTF-8: replaced, never thrown on. (The
// core's JSON header cannot follow X11's, which defines `Status`.)
std::string json_string(std::string_view s) {
  return nlohmann::json(std::string(s))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandReply reject_text(std::string_view text) { return CommandReply::reject(json_string(text)); }

std::string envelope(const CommandReply& r) {
  if (r.ok) {
    if (!nlohmann::json::accept(r.json)) return R"({"ok":false,"error":"invalid reply"})";
    return "{\"ok\":true,\"value\":" + r.json + "}";
  }
  if (!nlohmann::json::accept(r.json)) return R"({"ok":false,"error":"invalid rejection"})";
  return "{\"ok\":false,\"error\":" + r.json + "}";
}

std::optional<std::string> string_prop(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (v && jsc_value_is_string(v)) {
    // As bytes with their length: a U+0000 inside must not cut the text short.
    GBytes* bytes = jsc_value_to_string_as_bytes(v);
    gsize size = 0;
    const void* data = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
    out = data ? std::string(static_cast<const char*>(data), size) : std::string();
    if (bytes) g_bytes_unref(bytes);
  }
  if (v) g_object_unref(v);
  return out;
}

GdkWindowEdge edge_at(GtkWidget* widget, double x, double y, bool* found) {
  int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  *found = left || right || top || bottom;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  return GDK_WINDOW_EDGE_EAST;
}

const char* cursor_for(GdkWindowEdge e) {
  switch (e) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    default:
      return "e-resize";
  }
}

guint32 server_time(GtkWindow* window) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  if (w && GDK_IS_X11_WINDOW(w)) return gdk_x11_get_server_time(w);
  return GDK_CURRENT_TIME;
}

// The embedded files are handed to WebKit through a memory stream that gives out at most
// kSchemeChunk bytes per read. WebKit sends every read to the web process as one message, and a
// message over 4 KiB goes through a shared-memory segment of its own: in 8 KiB reads, the
// 1 MB script took about 50 ms longer to arrive than in reads that stay under that size.
constexpr gsize kSchemeChunk = 3584;

struct ChunkedStream {
  GMemoryInputStream parent;
};
struct ChunkedStreamClass {
  GMemoryInputStreamClass parent_class;
};
G_DEFINE_TYPE(ChunkedStream, chunked_stream, G_TYPE_MEMORY_INPUT_STREAM)

gssize chunked_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                    GError** error) {
  return G_INPUT_STREAM_CLASS(chunked_stream_parent_class)
      ->read_fn(stream, buffer, std::min(count, kSchemeChunk), cancellable, error);
}

void chunked_stream_class_init(ChunkedStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = chunked_read;
}

void chunked_stream_init(ChunkedStream*) {}

GInputStream* chunked_stream_new(GBytes* bytes) {
  GInputStream* stream = G_INPUT_STREAM(g_object_new(chunked_stream_get_type(), nullptr));
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
  return stream;
}

}  // namespace

struct AppShell::PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

AppShell::AppShell(const AppConfig& config, std::string invoke_key, Opener& opener)
    : config_(config), key_(std::move(invoke_key)), opener_(opener) {}

AppShell::~AppShell() {
  if (content_) g_object_unref(content_);
  if (context_) g_object_unref(context_);
}

void AppShell::run_on_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void AppShell::create_main_window() {
  const WindowConfig& wc = config_.main_window;

  // Ephemeral: the page keeps nothing between runs. A single local page needs no page
  // cache, and the web process gives back its caches well before it grows large.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                             "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, kAppScheme, &AppShell::on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, "script-message-with-reply-received::tavrin",
                   G_CALLBACK(&AppShell::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tavrin",
                                                                         nullptr);
  // Only the top frame of the application's own page learns the key.
  const gchar* allow[] = {"tavrin://localhost/*", nullptr};
  std::string script = bridge_init_script(key_);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  for (auto& c : script) c = 0;
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page needs no compositor: without it the web process loads no GL stack and keeps
  // about 120 MB less (WebGL canvases still work).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&AppShell::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&AppShell::on_load_changed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&AppShell::on_button_press), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(&AppShell::on_motion), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, wc.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(wc.width), static_cast<int>(wc.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(wc.min_width);
  hints.min_height = static_cast<int>(wc.min_height);
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, wc.resizable);
  gtk_window_set_decorated(window_, wc.decorations);
  if (wc.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  const auto icon = config_.assets->assets().icon_rgba;
  if (icon.size() == 32 * 32 * 4) {
    GBytes* bytes = g_bytes_new_static(icon.data(), icon.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
  g_signal_connect(window_, "delete-event", G_CALLBACK(&AppShell::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&AppShell::on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&AppShell::on_configure), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  if (wc.visible) gtk_widget_show(GTK_WIDGET(window_));

  std::string start = app_prefix() + wc.url;
  webkit_web_view_load_uri(view_, start.c_str());
}

// --- application scheme ---------------------------------------------------------------

void AppShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_uri(uri)) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
  if (path.empty()) path = "/";
  const EmbeddedFile* file = self->config_.assets->lookup(path);
  std::optional<std::string> bytes = file ? decompress(*file) : std::nullopt;
  if (!bytes) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  // The decompressed text itself backs the stream: no second copy of the script.
  auto* text = new std::string(std::move(*bytes));
  gsize size = text->size();
  GBytes* body = g_bytes_new_with_free_func(
      text->data(), size, [](gpointer t) { delete static_cast<std::string*>(t); }, text);
  GInputStream* stream = chunked_stream_new(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  std::string type(content_type_for(file->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

gboolean AppShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
#ifdef TAVRIN_SHELL_TEST_HOOKS
  auto* self = static_cast<AppShell*>(data);
  if (self->allow_foreign_once && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    self->allow_foreign_once = false;
    return FALSE;
  }
#else
  (void)data;
#endif
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    if (!is_app_uri(webkit_uri_request_get_uri(req))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void AppShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: its listeners are not there yet.
    self->listened_.clear();
  } else if (event == WEBKIT_LOAD_FINISHED && self->on_page_loaded) {
    const char* uri = webkit_web_view_get_uri(self->view_);
    self->on_page_loaded(uri ? uri : "");
  }
}

bool AppShell::page_is_app_origin() const { return is_app_uri(webkit_web_view_get_uri(view_)); }

// --- page bridge ------------------------------------------------------------------------

gboolean AppShell::on_message(WebKitUserContentManager*, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<AppShell*>(data)->handle_call(message, reply);
  return TRUE;
}

void AppShell::handle_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto answer_now = [&](const CommandReply& r) {
    std::string text = envelope(r);
    JSCValue* v = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  };
  if (!jsc_value_is_object(message)) return answer_now(reject_text("malformed call"));
  auto key = string_prop(message, "key");
  if (!key || !keys_equal(*key, key_))
    return answer_now(reject_text("call refused: invalid invoke key"));
  auto origin = string_prop(message, "origin");
  if (!page_is_app_origin() || !origin || *origin != kAppOrigin)
    return answer_now(reject_text("call refused: not from the application page"));
  auto cmd = string_prop(message, "cmd");
  if (!cmd) return answer_now(reject_text("malformed call"));

  CommandRequest req;
  req.name = *cmd;
  // Raw bodies travel as base64: typed arrays do not survive the message serialiser.
  if (auto body64 = string_prop(message, "body64")) {
    gsize size = 0;
    guchar* data = g_base64_decode(body64->c_str(), &size);
    req.has_body = true;
    req.body.assign(reinterpret_cast<const char*>(data), size);
    req.args_json.clear();
    g_free(data);
  } else if (auto args = string_prop(message, "args")) {
    req.args_json = *args;
  }
  JSCValue* headers = jsc_value_object_get_property(message, "headers");
  if (headers && jsc_value_is_object(headers)) {
    gchar** names = jsc_value_object_enumerate_properties(headers);
    for (gchar** n = names; n && *n; ++n)
      if (auto value = string_prop(headers, *n)) {
        std::string lower = *n;
        for (auto& ch : lower) ch = static_cast<char>(g_ascii_tolower(ch));
        req.headers.emplace_back(lower, *value);
      }
    g_strfreev(names);
  }
  if (headers) g_object_unref(headers);

  if (req.name.rfind("plugin:", 0) == 0) {
    if (!plugin_command_allowed(req.name, config_.main_window.label, true))
      return answer_now(reject_text(not_allowed_text(req.name)));
    return answer_now(plugin_command(req.name, req.has_body ? "{}" : req.args_json));
  }
  if (!handler_) return answer_now(reject_text("Command " + req.name + " not found"));

  // The handler answers once, now or later, from any thread; WebKit is touched on the main
  // thread only.
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  handler_->invoke(std::move(req), [this, pending](CommandReply r) {
    run_on_main([pending, r = std::move(r)] {
      std::string text = envelope(r);
      JSCValue* v = jsc_value_new_string(pending->context, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->context);
      delete pending;
    });
  });
}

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

// --- events -----------------------------------------------------------------------------

void AppShell::emit(std::string_view event, std::string payload_json) {
  run_on_main([this, e = std::string(event), p = std::move(payload_json)] { deliver(e, p); });
}

void AppShell::deliver(const std::string& event, const std::string& payload_json) {
  for (const auto& [name, handler] : native_listeners_)
    if (name == event) handler(payload_json);
  if (listened_.count(event)) return push_to_page(event, payload_json);
  if (event == kResizedEvent) return;  // only the current size matters
  if (queued_.size() >= kMaxQueuedEvents) queued_.pop_front();
  queued_.emplace_back(event, payload_json);
}

void AppShell::push_to_page(const std::string& event, const std::string& payload_json) {
  if (!view_) return;
  // The payload travels as a JSON text inside a string literal: nothing in it can run.
  std::string js = "window.__TAVRIN_IPC__ && window.__TAVRIN_IPC__.emit(" + json_string(event) +
                   ", " + json_string(payload_json) + ")";
  webkit_web_view_evaluate_javascript(view_, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// --- window -----------------------------------------------------------------------------

gboolean AppShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  if (self->close_handler_ && self->close_handler_()) {
    gtk_widget_hide(GTK_WIDGET(self->window_));
    return TRUE;
  }
  return FALSE;
}

void AppShell::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  // The last window is gone: the application ends.
  if (self->loop_running_ && !self->quit_requested_) {
    self->quit_requested_ = true;
    gtk_main_quit();
  }
}

gboolean AppShell::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  self->press_button_ = event->button;
  self->press_x_ = event->x_root;
  self->press_y_ = event->y_root;
  self->press_time_ = event->time;
  if (event->type != GDK_BUTTON_PRESS || event->button != 1 || !self->window_ ||
      !gtk_window_get_resizable(self->window_) || gtk_window_is_maximized(self->window_))
    return FALSE;
  bool on_border = false;
  GdkWindowEdge edge = edge_at(widget, event->x, event->y, &on_border);
  if (!on_border) return FALSE;
  gtk_window_begin_resize_drag(self->window_, edge, 1, static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

gboolean AppShell::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  if (!self->window_ || !gtk_window_get_resizable(self->window_) ||
      gtk_window_is_maximized(self->window_) || (event->state & GDK_BUTTON1_MASK))
    return FALSE;
  bool on_border = false;
  GdkWindowEdge edge = edge_at(widget, event->x, event->y, &on_border);
  if (!on_border) return FALSE;
  // The page does not see the pointer while it is over a resize border.
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_for(edge));
  gdk_window_set_cursor(event->window, cursor);
  if (cursor) g_object_unref(cursor);
  return TRUE;
}

gboolean AppShell::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  if (event->width != self->last_width_ || event->height != self->last_height_) {
    self->last_width_ = event->width;
    self->last_height_ = event->height;
    self->deliver(kResizedEvent,
                  nlohmann::json{{"width", event->width}, {"height", event->height}}.dump());
  }
  return FALSE;
}

void AppShell::show_only() {
  if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

void AppShell::show_and_focus() {
  run_on_main([this] {
    if (!window_) return;
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present_with_time(window_, server_time(window_));
  });
}

void AppShell::hide() {
  run_on_main([this] {
    if (window_) gtk_widget_hide(GTK_WIDGET(window_));
  });
}

void AppShell::minimize() {
  run_on_main([this] {
    if (window_) gtk_window_iconify(window_);
  });
}

void AppShell::exit(int status) {
  run_on_main([this, status] {
    exit_status_ = status;
    if (loop_running_) {
      if (!quit_requested_) {
        quit_requested_ = true;
        gtk_main_quit();
      }
    } else {
      end_process(status);
    }
  });
}

void AppShell::end_process(int status) {
  if (before_exit_) before_exit_();
  std::fflush(nullptr);
  std::_Exit(status);
}

std::optional<std::string> AppShell::restart() {
  // On the main thread this runs at once; another thread waits for the main thread's attempt,
  // which ends the process when the new launcher has started.
  auto attempt = std::make_shared<std::promise<std::string>>();
  auto failure = attempt->get_future();
  run_on_main([this, attempt] { attempt->set_value(restart_now()); });
  return failure.get();
}

std::string AppShell::restart_now() {
  // The new launcher must find the name free, or it would hand over to this one and exit.
  if (release_instance_)
    if (auto failure = release_instance_())
      std::fprintf(stderr, "[update] instance unique non libérée : %s\n", failure->c_str());
  // The file the update replaced: the AppImage, not the old mount; else this program.
  const update::Installation where = update::running_installation();
  std::string program = where.type == update::BundleType::AppImage ? where.appimage.string()
                                                                   : running_executable_path();
  gchar* argv[] = {program.data(), nullptr};
  GError* error = nullptr;
  // No arguments (the window shows); the environment and the three standard streams pass
  // through, no other descriptor does (no G_SPAWN_LEAVE_DESCRIPTORS_OPEN).
  std::string failure;
  if (program.empty()) {
    failure = "programme introuvable";
  } else if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr,
                            nullptr, &error)) {
    failure = error ? utf8_lossy(error->message) : program;
    if (error) g_error_free(error);
  } else {
    end_process(0);
  }
  // Nothing took this launcher's place: it goes on, and answers later starts again.
  if (reclaim_instance_)
    if (auto lost = reclaim_instance_())
      std::fprintf(stderr, "[update] instance unique non reprise : %s\n", lost->c_str());
  return failure;
}

int AppShell::run_loop() {
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  return exit_status_;
}

}  // namespace tavrin
