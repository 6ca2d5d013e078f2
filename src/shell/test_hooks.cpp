#include "shell/test_hooks.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "auth/current_session.h"
#include "auth/endpoints.h"
#include "support/glib_owned.h"

namespace tavrin {

namespace {

// Canned answers for launcher commands, so that a page under test never reaches the network:
// {"command": ANSWER} where ANSWER is {"value": JSON}, {"error": "text"} or {"sequence":
// [ANSWER, ...]} (answered in order, the last one again and again), from the file named by
// TAVRIN_TEST_REPLIES at start and from "reply NAME ANSWER" lines later.
struct CannedReplies {
  struct Canned {
    std::vector<CommandReply> answers;
    std::size_t next = 0;
  };
  std::mutex mu;
  std::map<std::string, Canned> replies;

  static std::optional<CommandReply> answer(const nlohmann::json& canned_answer) {
    if (!canned_answer.is_object()) return std::nullopt;
    if (canned_answer.contains("error") && canned_answer["error"].is_string())
      return CommandReply::reject(canned_answer["error"].dump());
    if (canned_answer.contains("value"))
      return CommandReply::success(canned_answer["value"].dump());
    return std::nullopt;
  }

  bool set(const std::string& name, const nlohmann::json& canned_answer) {
    Canned canned;
    if (canned_answer.is_object() && canned_answer.contains("sequence") &&
        canned_answer["sequence"].is_array()) {
      for (const auto& one : canned_answer["sequence"])
        if (auto a = answer(one)) canned.answers.push_back(*a);
    } else if (auto a = answer(canned_answer)) {
      canned.answers.push_back(*a);
    }
    std::lock_guard lock(mu);
    if (canned.answers.empty()) {
      replies.erase(name);
      return canned_answer.is_object();
    }
    replies[name] = std::move(canned);
    return true;
  }
  std::optional<CommandReply> find(const std::string& name) {
    std::lock_guard lock(mu);
    auto it = replies.find(name);
    if (it == replies.end()) return std::nullopt;
    Canned& c = it->second;
    const CommandReply& r = c.answers[std::min(c.next, c.answers.size() - 1)];
    if (c.next < c.answers.size()) ++c.next;
    return r;
  }
};

CannedReplies& canned() {
  static CannedReplies* c = [] {
    auto* made = new CannedReplies;
    if (const char* path = std::getenv("TAVRIN_TEST_REPLIES")) {
      std::ifstream in(path);
      auto all = nlohmann::json::parse(in, nullptr, false);
      if (all.is_object())
        for (auto& [name, canned_answer] : all.items()) made->set(name, canned_answer);
      else
        std::fprintf(stderr, "[test] TAVRIN_TEST_REPLIES: %s is not a JSON object\n", path);
    }
    return made;
  }();
  return *c;
}

class TestCommands : public CommandHandler {
 public:
  TestCommands(CommandHandler& inner, AppShell& shell, AppContext& context)
      : inner_(inner), events_(shell), window_(shell), context_(context) {}

  void invoke(CommandRequest request, ReplyFn reply) override {
    if (auto answer = canned().find(request.name)) return reply(*answer);
    if (request.name == "__test_echo") {
      return reply(CommandReply::success(request.args_json));
    }
    if (request.name == "__test_async") {
      std::thread([request, reply] { reply(CommandReply::success(request.args_json)); }).detach();
      return;
    }
    if (request.name == "__test_emit") {
      // Emits from a worker thread, then answers.
      std::thread([this, request, reply] {
        auto args = nlohmann::json::parse(request.args_json, nullptr, false);
        events_.emit(args.value("event", "test-event"),
                     args.value("payload", nlohmann::json()).dump());
        reply(CommandReply::success("null"));
      }).detach();
      return;
    }
    if (request.name == "__test_restart") {
      // As after an installed update: asked from a worker thread; answered only when the new
      // program could not be started, with the reason.
      std::thread([this, reply] {
        auto failure = window_.restart();
        reply(CommandReply::success(nlohmann::json(failure.value_or("")).dump()));
      }).detach();
      return;
    }
    if (request.name == "__test_body") {
      nlohmann::json headers = nlohmann::json::object();
      for (auto& [k, v] : request.headers) headers[k] = v;
      std::vector<int> bytes;
      for (unsigned char c : request.body) bytes.push_back(c);
      return reply(CommandReply::success(nlohmann::json{
          {"hasBody", request.has_body},
          {"body", bytes},
          {"headers", headers}}.dump()));
    }
    if (request.name == "__test_sign_in") {
      if (!sign_in(nlohmann::json::parse(request.args_json, nullptr, false)))
        return reply(CommandReply::reject(nlohmann::json("arguments de test invalides").dump()));
      return reply(CommandReply::success("null"));
    }
    inner_.invoke(std::move(request), std::move(reply));
  }

  // What TAVRIN_TEST_PREPARE gives, each when present: the loopback game hosts, the key of the
  // test's configuration, Modrinth and the sign-in services. False when the arguments are not
  // an object or a value has the wrong type. Nothing guards these fields against a command
  // reading them, so they are set before the page's first call.
  bool prepare(const nlohmann::json& args) {
    return from_object(args, [&] { apply(args); });
  }

 private:
  void apply(const nlohmann::json& args) {
    if (args.contains("installEndpoints")) {
      const auto& hosts = args.at("installEndpoints");
      context_.install_endpoints = {hosts.value("versionMeta", ""), hosts.value("fabricMeta", ""),
                                    hosts.value("assets", ""), hosts.value("runtimeMeta", "")};
    }
    if (args.contains("manifestKey"))
      context_.manifest_source.public_key = args.value("manifestKey", "");
    if (args.contains("modrinthApi")) context_.modrinth = {args.value("modrinthApi", "")};
    if (args.contains("authServices")) {
      const std::string base = args.value("authServices", "");
      AuthEndpoints& endpoints = context_.auth.endpoints;
      endpoints.microsoft_login = endpoints.xbox_user_auth = base;
      endpoints.xsts = endpoints.minecraft_services = base;
    }
  }

  // A signed-in player, in place of whoever the start-up restored (the session is guarded, so
  // this may come at any time).
  bool sign_in(const nlohmann::json& player) {
    return from_object(player, [&] {
      context_.current_session.replace(
          Session{Profile{player.value("uuid", ""), player.value("name", ""), std::nullopt, {}},
                  player.value("token", ""), 0});
    });
  }

  // Runs `use` on arguments that are an object; false when they are not, or a value in them
  // has the wrong type.
  template <class Use>
  static bool from_object(const nlohmann::json& args, Use use) {
    if (!args.is_object()) return false;
    try {
      use();
      return true;
    } catch (const nlohmann::json::exception&) {
      return false;
    }
  }

  CommandHandler& inner_;
  EventSink& events_;
  WindowControl& window_;
  AppContext& context_;
};

// The script contexts the page's calls arrived in (main thread only).
struct Contexts {
  unsigned seen = 0;
  std::map<JSCContext*, unsigned> objects;  // context objects alive, by mark
  std::map<unsigned, unsigned> alive;       // how many of them, per mark
};

// Tells the map handler apart when it disconnects itself.
constexpr char kMappedMark = 0;

struct HookState {
  AppShell* shell;
  Tray* tray;
  std::string buffer;
  Contexts contexts;
};

void evaluate(AppShell& shell, const std::string& id, const std::string& body) {
  auto* id_copy = new std::string(id);
  webkit_web_view_call_async_javascript_function(
      shell.web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> id(static_cast<std::string*>(data));
        glib::Error error;
        glib::Object<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, error.out()));
        if (!value) return test_report("error " + *id + " " + error.message_or("unknown"));
        glib::Chars json(jsc_value_is_undefined(value.get()) ? nullptr
                                                             : jsc_value_to_json(value.get(), 0));
        test_report("result " + *id + " " + (json ? json.get() : "null"));
      },
      id_copy);
}

void handle_line(HookState& st, const std::string& line) {
  std::istringstream in(line);
  in >> std::noskipws;
  in >> std::skipws;
  std::string verb, id;
  in >> verb;
  if (verb == "eval") {
    in >> id;
    // The body is a JSON string, so that it may span lines.
    std::string body;
    std::getline(in, body);
    auto text = nlohmann::json::parse(body, nullptr, false);
    if (!text.is_string()) return test_report("error " + id + " body is not a JSON string");
    evaluate(*st.shell, id, text.get<std::string>());
  } else if (verb == "tray") {
    in >> id;
    test_report(std::string("tray ") + id + (st.tray->activate(id) ? " ok" : " unknown"));
  } else if (verb == "emit") {
    std::string event, payload;
    in >> event;
    std::getline(in, payload);
    EventSink* sink = st.shell;
    std::thread([sink, event, payload] { sink->emit(event, payload); }).join();
    test_report("emitted " + event);
  } else if (verb == "foreign") {
    // A page of another origin, as if the view had been led elsewhere.
    st.shell->allow_foreign_once = true;
    webkit_web_view_load_html(st.shell->web_view(), "<html><body>foreign</body></html>",
                              "http://127.0.0.1:9/");
  } else if (verb == "close") {
    if (st.shell->main_window()) gtk_window_close(st.shell->main_window());
  } else if (verb == "reply") {
    std::string name, canned_answer;
    in >> name;
    std::getline(in, canned_answer);
    bool ok = canned().set(name, nlohmann::json::parse(canned_answer, nullptr, false));
    test_report("reply " + name + (ok ? " ok" : " invalid"));
  } else if (verb == "contexts") {
    std::string out = "contexts";
    for (const auto& [n, count] : st.contexts.alive)
      out += " " + std::to_string(n) + ":" + std::to_string(count);
    test_report(out);
  } else if (verb == "pid") {
    test_report("pid " + std::to_string(getpid()));
  } else if (verb == "visible") {
    GtkWindow* w = st.shell->main_window();
    test_report(std::string("visible ") + (w && gtk_widget_get_visible(GTK_WIDGET(w)) ? "1" : "0"));
  } else if (verb == "tray-menu") {
    auto at = st.tray->menu_shown_at();
    test_report(at ? "tray-menu " + std::to_string(at->first) + " " + std::to_string(at->second)
                   : std::string("tray-menu closed"));
  }
}

}  // namespace

std::unique_ptr<CommandHandler> wrap_test_commands(CommandHandler& inner, AppShell& shell,
                                                   AppContext& context) {
  canned();
  auto commands = std::make_unique<TestCommands>(inner, shell, context);
  if (const char* path = std::getenv("TAVRIN_TEST_PREPARE")) {
    std::ifstream in(path);
    if (!commands->prepare(nlohmann::json::parse(in, nullptr, false)))
      std::fprintf(stderr, "[test] TAVRIN_TEST_PREPARE: %s holds no valid arguments\n", path);
  }
  return commands;
}

void test_report(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void install_test_hooks(AppShell& shell, Tray& tray) {
  auto* st = new HookState{&shell, &tray, {}, {}};
  GIOChannel* ch = g_io_channel_unix_new(0);
  g_io_channel_set_encoding(ch, nullptr, nullptr);
  g_io_add_watch(
      ch, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](GIOChannel* c, GIOCondition cond, gpointer data) -> gboolean {
        auto* st = static_cast<HookState*>(data);
        if (cond & G_IO_IN) {
          gchar* read = nullptr;
          gsize len = 0;
          GIOStatus s = g_io_channel_read_line(c, &read, &len, nullptr, nullptr);
          glib::Chars line(read);
          if (s == G_IO_STATUS_NORMAL && line) {
            std::string l(line.get(), len);
            line.reset();
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
            handle_line(*st, l);
            return TRUE;
          }
          if (s == G_IO_STATUS_AGAIN) return TRUE;
        }
        return FALSE;
      },
      st);
  // When the window is first mapped, on the wall clock in microseconds: the start-up benchmark
  // reads it instead of asking the X server again and again while the launcher starts.
  if (GtkWindow* window = shell.main_window()) {
    g_signal_connect(
        window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
          try {
            test_report("mapped " + std::to_string(g_get_real_time()));
          } catch (...) {
          }
          g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                               const_cast<char*>(&kMappedMark));
          return FALSE;
        }),
        const_cast<char*>(&kMappedMark));
  }
  shell.on_page_loaded = [](const std::string& uri) { test_report("page-loaded " + uri); };
  shell.on_reply_dropped = [] { test_report("reply-dropped"); };
  // WebKit's script context for messages is told apart by a mark left in its global object;
  // the context objects handed out with each call are counted while they live, by the mark
  // of the context they stand for ("contexts" reports them).
  shell.on_call_context = [st](JSCContext* context) {
    Contexts& all = st->contexts;
    glib::Object<JSCValue> mark(jsc_context_get_value(context, "__tavrinTestContext"));
    unsigned n = 0;
    if (mark && jsc_value_is_number(mark.get())) {
      n = static_cast<unsigned>(jsc_value_to_int32(mark.get()));
    } else {
      n = ++all.seen;
      glib::Object<JSCValue> number(jsc_value_new_number(context, n));
      jsc_context_set_value(context, "__tavrinTestContext", number.get());
      test_report("call-context " + std::to_string(n));
    }
    if (all.objects.count(context)) return;
    all.objects[context] = n;
    ++all.alive[n];
    g_object_weak_ref(
        G_OBJECT(context),
        [](gpointer data, GObject* gone) {
          Contexts& all = static_cast<HookState*>(data)->contexts;
          auto it = all.objects.find(reinterpret_cast<JSCContext*>(gone));
          if (it == all.objects.end()) return;
          --all.alive[it->second];
          all.objects.erase(it);
        },
        st);
  };
}

}  // namespace tavrin
