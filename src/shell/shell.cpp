#include "shell/shell.h"

#include <unistd.h>

#include <cstdio>
#include <future>
#include <memory>

#include "app/running_program.h"
#include "shell/app_scheme.h"
#include "shell/bridge_script.h"
#include "support/glib_owned.h"
#include "support/text.h"
#include "update/installer.h"

namespace tavrin {

namespace {

// Memory the web process aims to stay under, in MiB (it frees caches as it nears it).
constexpr unsigned kWebProcessMemoryLimitMb = 160;

}  // namespace

AppShell::AppShell(const AppConfig& config, std::string invoke_key, Opener& opener)
    : config_(config), key_(std::move(invoke_key)), opener_(opener) {}

AppShell::~AppShell() = default;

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
  glib::Object<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  glib::Owned<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> pressure(
      webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(pressure.get(), kWebProcessMemoryLimitMb);
  context_.reset(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", pressure.get(), nullptr)));
  pressure.reset();
  data.reset();
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_.get(), kAppScheme, &AppShell::on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

  content_.reset(webkit_user_content_manager_new());
  g_signal_connect(content_.get(), "script-message-with-reply-received::tavrin",
                   G_CALLBACK(&AppShell::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), "tavrin",
                                                                         nullptr);
  // Only the top frame of the application's own page learns the key.
  const gchar* allow[] = {"tavrin://localhost/*", nullptr};
  std::string script = bridge_init_script(key_);
  glib::Owned<WebKitUserScript, webkit_user_script_unref> user_script(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  for (auto& c : script) c = 0;
  webkit_user_content_manager_add_script(content_.get(), user_script.get());
  user_script.reset();

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "user-content-manager", content_.get(), nullptr));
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

  create_window();

  std::string start = app_uri(wc.url);
  webkit_web_view_load_uri(view_, start.c_str());
}

// --- web view -------------------------------------------------------------------------

void AppShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_app_scheme(request, *static_cast<AppShell*>(data)->config_.assets);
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
    // A new document: its listeners are not there yet, and it made none of the calls waiting.
    self->listened_.clear();
    ++self->page_serial_;
  } else if (event == WEBKIT_LOAD_FINISHED && self->on_page_loaded) {
    const char* uri = webkit_web_view_get_uri(self->view_);
    self->on_page_loaded(uri ? uri : "");
  }
}

bool AppShell::page_is_app_origin() const { return is_app_uri(webkit_web_view_get_uri(view_)); }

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
  glib::Error error;
  // No arguments (the window shows); the environment and the three standard streams pass
  // through, no other descriptor does (no G_SPAWN_LEAVE_DESCRIPTORS_OPEN).
  std::string failure;
  if (program.empty()) {
    failure = "programme introuvable";
  } else if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr,
                            nullptr, error.out())) {
    failure = error ? utf8_lossy(error.get()->message) : program;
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
