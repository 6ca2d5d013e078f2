// The application shell over GTK 3 and WebKitGTK 4.1: window `main`, its web view, the
// application scheme serving the embedded page, the page bridge and the window services.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "desktop/app_config.h"
#include "shell/app_scheme.h"
#include "support/glib_owned.h"

namespace tavrin {

class AppShell : public EventSink, public WindowControl {
 public:
  AppShell(const AppConfig& config, std::string invoke_key, Opener& opener);
  ~AppShell() override;
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  // Every launcher command goes here; set before the page can call.
  void set_command_handler(CommandHandler* handler) { handler_ = handler; }

  // Creates window `main` as the configuration says (hidden) and starts loading the page.
  void create_main_window();
  GtkWindow* main_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  // Returns true to veto a close request of window `main` (then the handler hides it).
  void set_close_handler(std::function<bool()> handler) { close_handler_ = std::move(handler); }
  // A native handler of an event emitted by the core; runs on the main thread.
  void listen_native(const std::string& event, std::function<void(const std::string&)> handler) {
    native_listeners_.emplace_back(event, std::move(handler));
  }
  // Run by restart() before the new process starts: gives up the single-instance guard, so
  // that the new launcher does not hand over to this one. Error text on failure.
  void set_instance_release(std::function<std::optional<std::string>()> release) {
    release_instance_ = std::move(release);
  }
  // Run by restart() when the new process could not be started: claims the guard again.
  void set_instance_reclaim(std::function<std::optional<std::string>()> reclaim) {
    reclaim_instance_ = std::move(reclaim);
  }
  // Run just before the process ends, however it ends (exit, end of the loop, restart).
  void set_before_exit(std::function<void()> hook) { before_exit_ = std::move(hook); }
  // Runs the hook, flushes the standard streams and ends the process without destructors.
  [[noreturn]] void end_process(int status);
  // Shows window `main` without unminimising or focusing it (the setup hook).
  void show_only();

  // Runs the event loop until exit() or the last window closes; returns the exit status.
  int run_loop();

  // EventSink (any thread).
  void emit(std::string_view event, std::string payload_json) override;
  // WindowControl (any thread).
  void show_and_focus() override;
  void hide() override;
  void minimize() override;
  void exit(int status) override;
  std::optional<std::string> restart() override;

  // Test builds observe the page through these.
  std::function<void(const std::string& uri)> on_page_loaded;
#ifdef TAVRIN_SHELL_TEST_HOOKS
  bool allow_foreign_once = false;
  // The script context WebKit handed each page call in.
  std::function<void(JSCContext*)> on_call_context;
  // An answer that came after its page was gone.
  std::function<void()> on_reply_dropped;
#endif

 private:
  struct PendingCall;
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);

  // Window `main` around the web view, as the configuration says.
  void create_window();
  void handle_call(JSCValue* message, WebKitScriptMessageReply* reply);
  // Gives the page the answer of the call it made under `ticket`, while it is page `page`.
  void reply_later(std::uint64_t page, const std::string& ticket, const CommandReply& r);
  // Answers a granted plugin command from the table of built-ins ("not supported" when none
  // provides it).
  struct PluginCall;
  CommandReply plugin_command(const std::string& name, const std::string& args_json);
  // The page listens to `event` from now on; what waited for it follows.
  void listen_page(const std::string& event);
  void deliver(const std::string& event, const std::string& payload_json);
  void push_to_page(const std::string& event, const std::string& payload_json);
  bool page_is_app_origin() const;
  void run_on_main(std::function<void()> fn);
  // Ends the process once the new program has started; else returns the reason.
  std::string restart_now();

  AppConfig config_;
  std::string key_;
  Opener& opener_;
  CommandHandler* handler_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  glib::Object<WebKitWebContext> context_;
  glib::Object<WebKitUserContentManager> content_;
  std::function<bool()> close_handler_;
  std::function<std::optional<std::string>()> release_instance_;
  std::function<std::optional<std::string>()> reclaim_instance_;
  std::function<void()> before_exit_;
  // One more for each document committed in the view: answers go only to the one that asked.
  std::uint64_t page_serial_ = 0;
  int exit_status_ = 0;
  bool loop_running_ = false;
  bool quit_requested_ = false;

  // Events wait for the page to listen to their name; bounded so a page that never listens
  // cannot grow it without end.
  std::vector<std::pair<std::string, std::function<void(const std::string&)>>> native_listeners_;
  std::set<std::string> listened_;
  std::deque<std::pair<std::string, std::string>> queued_;

  // The last button press, for start_dragging.
  guint press_button_ = 0;
  double press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = 0;
  int last_width_ = 0, last_height_ = 0;
};

}  // namespace tavrin
