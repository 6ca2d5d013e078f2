#include "shell/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.h"
#include "commands/setup.h"
#include "commands/startup.h"
#include "desktop/app_config.h"
#include "desktop/autostart.h"
#include "desktop/invoke_key.h"
#include "desktop/opener.h"
#include "desktop/single_instance.h"
#include "desktop/window_handlers.h"
#include "shell/embedded_assets.h"
#include "shell/shell.h"
#include "shell/tray.h"
#ifdef TAVRIN_SHELL_TEST_HOOKS
#include "shell/test_hooks.h"
#endif

namespace tavrin {

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

[[noreturn]] void fatal_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// The window never composites, yet GTK probes GLX for its visuals and WebKit probes EGL for a
// DMA-BUF renderer while they start: about 0.2 s of loading Mesa before the first paint. Both
// read these switches only then, so they are set for the start and taken back afterwards;
// the game and the programs the opener starts get the environment as the player had it.
class StartupRenderSwitches {
 public:
  StartupRenderSwitches() {
    set("GDK_GL", "disable");
    set("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // WebKit asks EGL for the GPU's render node before it starts the web process, which loads
    // Mesa and its LLVM into this process (8 MB of relocations, the window held back a
    // while) just to learn that a machine without a GPU has none.
    if (!has_render_node()) set("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
  }
  void restore() {
    for (const char* name : set_) g_unsetenv(name);
    set_.clear();
  }

 private:
  static bool has_render_node() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end;
         it.increment(ec))
      if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
    return false;
  }
  void set(const char* name, const char* value) {
    if (g_getenv(name)) return;  // the player's own choice stands
    g_setenv(name, value, TRUE);
    set_.push_back(name);
  }
  std::vector<const char*> set_;
};

struct ConfigJob {
  std::optional<AppConfig> config;
};

// Builds the configuration on a thread of its own with an 8 MiB stack, and waits for it.
AppConfig build_config() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStack);
  ConfigJob job;
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "gen-context");
        auto* job = static_cast<ConfigJob*>(data);
        try {
          job->config = generated_context(kEmbeddedAssets);
        } catch (const std::exception&) {
          job->config.reset();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal_start("cannot start the thread that creates the generated configuration");
  pthread_join(thread, nullptr);
  if (!job.config) {
    std::fprintf(stderr, "the generated configuration failed during its creation\n");
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.config);
}

std::string current_dir() {
  std::vector<char> buf(4096);
  return getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
}

// Everything the shell holds for the life of the process; its callbacks get it as their data.
struct ShellApp {
  int argc = 0;
  char** argv = nullptr;
  std::string invoke_key;
  DesktopOpener opener;
  std::unique_ptr<DesktopAutostart> autostart;
  AppConfig config;
  std::optional<StartupRenderSwitches> render_switches;
  std::unique_ptr<AppShell> shell;
  std::unique_ptr<SingleInstance> guard;
  // Guards given up for a restart that did not happen: a call dispatched to one before its
  // release may still reach it, so they live as long as the process.
  std::vector<std::unique_ptr<SingleInstance>> released_guards;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<Launcher> launcher;
  std::unique_ptr<CommandHandler> test_commands;
};

class ShellSetupHost : public SetupHost {
 public:
  explicit ShellSetupHost(ShellApp& app) : app_(app) {}
  std::optional<std::string> build_tray(std::vector<MenuItem> items,
                                        std::function<void(const std::string&)> on_item,
                                        std::function<void()> on_activate) override {
    std::vector<TrayItem> tray_items;
    for (auto& i : items) tray_items.push_back({i.id, i.text});
    app_.tray = std::make_unique<Tray>("main", app_.config.product_name, std::move(tray_items),
                                       app_.config.assets->assets().icon_rgba, std::move(on_item),
                                       std::move(on_activate));
    return app_.tray->build();
  }
  bool has_main_window() override { return app_.shell->main_window() != nullptr; }
  void set_close_handler(std::function<bool()> veto) override {
    app_.shell->set_close_handler(std::move(veto));
  }
  std::optional<std::string> show_main_window() override {
    app_.shell->show_only();
    return std::nullopt;
  }

 private:
  ShellApp& app_;
};

// When the loop is ready: window `main`, hidden, then the setup hook and the commands.
gboolean start_when_ready(gpointer data) {
  ShellApp& app = *static_cast<ShellApp*>(data);
  app.shell->create_main_window();
  app.render_switches->restore();
  ShellSetupHost host(app);
  auto launcher =
      setup(host, {*app.shell, *app.shell, app.opener, *app.autostart}, app.argc, app.argv);
  if (!launcher) fatal_start("setup failed: " + launcher.error());
  app.launcher = std::move(*launcher);
  CommandHandler* handler = &app.launcher->commands();
#ifdef TAVRIN_SHELL_TEST_HOOKS
  app.test_commands = wrap_test_commands(*handler, *app.shell, app.launcher->context());
  handler = app.test_commands.get();
#endif
  app.shell->set_command_handler(handler);
#ifdef TAVRIN_SHELL_TEST_HOOKS
  install_test_hooks(*app.shell, *app.tray);
  test_report("ready");
#endif
  return G_SOURCE_REMOVE;
}

}  // namespace

void run(int argc, char** argv) {
  // Lives until the process ends, which never unwinds this frame.
  ShellApp app;
  app.argc = argc;
  app.argv = argv;

  // 1. The invoke key of the page bridge.
  auto key = draw_invoke_key();
  if (!key) fatal_start("cannot draw the invoke key: the random source failed");
  app.invoke_key = std::move(*key);

  // 2. Services in their order: single instance (claimed while building), opener, updater
  // (configured from the record), autostart.
  app.autostart = std::make_unique<DesktopAutostart>(std::string(settings::kProductName),
                                                     autostart_program_path(),
                                                     std::vector<std::string>{"--minimized"});

  // 3. The configuration, on its own thread.
  app.config = build_config();

  // 4. Build: GTK, then the single-instance guard before any window exists.
  app.render_switches.emplace();
  if (!gtk_init_check(&argc, &argv))
    fatal_start("running the application failed: cannot open the display");
  const std::vector<std::string> args(argv, argv + argc);
  std::string diagnostic;
  auto claim = [&app, args](std::string* why) {
    return SingleInstance::claim(
        app.config.identifier, args, current_dir(),
        [&app](std::vector<std::string> other_argv, std::string cwd) {
          if (app.shell) on_second_instance(*app.shell, other_argv, cwd);
        },
        why);
  };
  app.guard = claim(&diagnostic);
  if (app.guard->role() == SingleInstance::Role::Secondary) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  if (app.guard->role() == SingleInstance::Role::NoBus)
    std::fprintf(stderr, "single instance: no session bus (%s); running without the guard\n",
                 diagnostic.c_str());

  app.shell = std::make_unique<AppShell>(app.config, app.invoke_key, app.opener);
  app.shell->set_instance_release([&app] { return app.guard->release(); });
  app.shell->set_instance_reclaim([&app, claim]() -> std::optional<std::string> {
    std::string why;
    auto guard = claim(&why);
    switch (guard->role()) {
      case SingleInstance::Role::Primary:
        app.released_guards.push_back(std::move(app.guard));
        app.guard = std::move(guard);
        return std::nullopt;
      case SingleInstance::Role::Secondary:
        // Another launcher started while the name was free; the claim has handed it our
        // arguments, so its window comes forward. Two must not run: this one ends.
        std::fprintf(stderr,
                     "[update] un autre launcher a pris la place de celui-ci, qui s'arrête\n");
        app.shell->end_process(0);
      case SingleInstance::Role::NoBus:
        break;
    }
    return why;
  });
  app.shell->set_before_exit([&app] {
    if (app.tray) app.tray->remove_icon_files();
  });
#ifdef TAVRIN_SHELL_TEST_HOOKS
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
#endif

  // 5. When the loop is ready: window `main`, the setup hook, the commands.
  g_idle_add_full(G_PRIORITY_HIGH, start_when_ready, &app, nullptr);

  // 6. The loop's status is the process's.
  app.shell->end_process(app.shell->run_loop());
}

}  // namespace tavrin
