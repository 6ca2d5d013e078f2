#include "shell/page_bridge.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "desktop/invoke_key.h"
#include "desktop/permissions.h"
#include "shell/app_scheme.h"
#include "shell/shell.h"
#include "support/glib_owned.h"

namespace tavrin {

namespace {

constexpr std::size_t kMaxQueuedEvents = 1024;

std::string envelope(const CommandReply& r) {
  if (r.ok) {
    if (!nlohmann::json::accept(r.json)) return R"({"ok":false,"error":"invalid reply"})";
    return "{\"ok\":true,\"value\":" + r.json + "}";
  }
  if (!nlohmann::json::accept(r.json)) return R"({"ok":false,"error":"invalid rejection"})";
  return "{\"ok\":false,\"error\":" + r.json + "}";
}

std::optional<std::string> string_prop(JSCValue* object, const char* name) {
  glib::Object<JSCValue> v(jsc_value_object_get_property(object, name));
  if (!v || !jsc_value_is_string(v.get())) return std::nullopt;
  // As bytes with their length: a U+0000 inside must not cut the text short.
  glib::Bytes bytes(jsc_value_to_string_as_bytes(v.get()));
  gsize size = 0;
  const void* data = bytes ? g_bytes_get_data(bytes.get(), &size) : nullptr;
  return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

}  // namespace

// Page strings and command names may hold invalid UTF-8: replaced, never thrown on. (The
// core's JSON header cannot follow X11's, which defines `Status`.)
std::string json_string(std::string_view s) {
  return nlohmann::json(std::string(s))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandReply reject_text(std::string_view text) { return CommandReply::reject(json_string(text)); }

namespace {

void return_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  glib::Object<JSCValue> v(jsc_value_new_string(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, v.get());
}

// The page's own ticket for a call: 32 lowercase hexadecimal digits.
bool valid_ticket(const std::string& t) {
  return t.size() == 32 && std::all_of(t.begin(), t.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

// A call handed to the command handler: its answer is kept here when it comes before the
// handler returns, and goes to the page by script afterwards.
struct AppShell::PendingCall {
  std::mutex mu;
  bool handed_on = false;
  std::optional<CommandReply> early;
};

// --- page bridge ------------------------------------------------------------------------

gboolean AppShell::on_message(WebKitUserContentManager*, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<AppShell*>(data)->handle_call(message, reply);
  return TRUE;
}

void AppShell::handle_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The message's reply is given before this returns: WebKit's script context is not kept
  // beyond it, whatever the call waits for.
  auto answer_now = [&](const CommandReply& r) {
    return_reply(reply, jsc_value_get_context(message), envelope(r));
  };
#ifdef TAVRIN_SHELL_TEST_HOOKS
  if (on_call_context) on_call_context(jsc_value_get_context(message));
#endif
  if (!jsc_value_is_object(message)) return answer_now(reject_text("malformed call"));
  auto key = string_prop(message, "key");
  if (!key || !keys_equal(*key, key_))
    return answer_now(reject_text("call refused: invalid invoke key"));
  auto origin = string_prop(message, "origin");
  if (!page_is_app_origin() || !origin || *origin != kAppOrigin)
    return answer_now(reject_text("call refused: not from the application page"));
  auto cmd = string_prop(message, "cmd");
  auto ticket = string_prop(message, "ticket");
  if (!cmd || !ticket || !valid_ticket(*ticket)) return answer_now(reject_text("malformed call"));

  CommandRequest req;
  req.name = *cmd;
  // Raw bodies travel as base64: typed arrays do not survive the message serialiser.
  if (auto body64 = string_prop(message, "body64")) {
    gsize size = 0;
    glib::Owned<guchar, g_free> data(g_base64_decode(body64->c_str(), &size));
    req.has_body = true;
    req.body.assign(reinterpret_cast<const char*>(data.get()), size);
    req.args_json.clear();
  } else if (auto args = string_prop(message, "args")) {
    req.args_json = *args;
  }
  glib::Object<JSCValue> headers(jsc_value_object_get_property(message, "headers"));
  if (headers && jsc_value_is_object(headers.get())) {
    glib::Strv names(jsc_value_object_enumerate_properties(headers.get()));
    for (gchar** n = names.get(); n && *n; ++n)
      if (auto value = string_prop(headers.get(), *n)) {
        std::string lower = *n;
        for (auto& ch : lower) ch = static_cast<char>(g_ascii_tolower(ch));
        req.headers.emplace_back(lower, *value);
      }
  }
  headers.reset();

  if (req.name.rfind("plugin:", 0) == 0) {
    if (!plugin_command_allowed(req.name, config_.main_window.label, true))
      return answer_now(reject_text(not_allowed_text(req.name)));
    return answer_now(plugin_command(req.name, req.has_body ? "{}" : req.args_json));
  }
  if (!handler_) return answer_now(reject_text("Command " + req.name + " not found"));

  // The handler answers once, now or later, from any thread; WebKit is touched on the main
  // thread only, and a later answer goes only to the page that asked.
  auto call = std::make_shared<PendingCall>();
  handler_->invoke(std::move(req), [this, call, page = page_serial_, t = *ticket](CommandReply r) {
    {
      std::lock_guard lock(call->mu);
      if (!call->handed_on) {
        call->early = std::move(r);
        return;
      }
    }
    run_on_main([this, page, t, r = std::move(r)] { reply_later(page, t, r); });
  });
  std::optional<CommandReply> early;
  {
    std::lock_guard lock(call->mu);
    call->handed_on = true;
    early = std::move(call->early);
  }
  if (early) return answer_now(*early);
  return_reply(reply, jsc_value_get_context(message), "later");
}

void AppShell::reply_later(std::uint64_t page, const std::string& ticket, const CommandReply& r) {
  // The page that asked is gone (reloaded, or led elsewhere): its answer is dropped.
  if (!view_ || page != page_serial_ || !page_is_app_origin()) {
#ifdef TAVRIN_SHELL_TEST_HOOKS
    if (on_reply_dropped) on_reply_dropped();
#endif
    return;
  }
  // Both texts travel as string literals, and only the application's page runs the call.
  std::string js = "location.origin === " + json_string(kAppOrigin) +
                   " && window.__TAVRIN_IPC__ && window.__TAVRIN_IPC__.reply(" +
                   json_string(ticket) + ", " + json_string(envelope(r)) + ")";
  webkit_web_view_evaluate_javascript(view_, js.c_str(), static_cast<gssize>(js.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// --- event queue -----------------------------------------------------------------------------

void AppShell::emit(std::string_view event, std::string payload_json) {
  run_on_main([this, e = std::string(event), p = std::move(payload_json)] { deliver(e, p); });
}

void AppShell::listen_page(const std::string& event) {
  listened_.insert(event);
  // Deliver what waited for this name, in order.
  std::deque<std::pair<std::string, std::string>> rest, now;
  for (auto& e : queued_) (e.first == event ? now : rest).push_back(std::move(e));
  // The page registers its handler before it asks to listen, so these may go at once.
  queued_ = std::move(rest);
  for (auto& e : now) run_on_main([this, e] { push_to_page(e.first, e.second); });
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

}  // namespace tavrin
