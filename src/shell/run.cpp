#include "shell/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/current_session.h"
#include "build_settings.h"
#include "commands/context.h"
#include "commands/dispatcher.h"
#include "commands/setup.h"
#include "commands/startup.h"
#include "desktop/app_config.h"
#include "desktop/autostart.h"
#include "desktop/invoke_key.h"
#include "desktop/opener.h"
#include "desktop/single_instance.h"
#include "desktop/window_handlers.h"
#include "game/console/console.h"
#include "game/console/console_rebuild.h"
#include "presence/presence.h"
#include "shell/embedded_assets.h"
#include "shell/shell.h"
#include "shell/tray.h"
#include "store/app_state.h"
#include "support/task_pool.h"
#include "update/pending_update.h"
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
  }
  void restore() {
    for (const char* name : set_) g_unsetenv(name);
    set_.clear();
  }

 private:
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

// Everything that lives as long as the process.
struct Launcher {
  int argc = 0;
  char** argv = nullptr;
  std::string invoke_key;
  DesktopOpener opener;
  std::unique_ptr<DesktopAutostart> autostart;
  std::unique_ptr<CommandHandler> commands;
  std::unique_ptr<CommandHandler> test_commands;
  AppConfig config;
  std::unique_ptr<AppShell> shell;
  std::unique_ptr<SingleInstance> guard;
  // Guards given up for a restart that did not happen: a call dispatched to one before its
  // release may still reach it, so they live as long as the process.
  std::vector<std::unique_ptr<SingleInstance>> released_guards;
  std::unique_ptr<Tray> tray;
  // Managed states and what the commands reach them through.
  Presence presence;
  CurrentSession current_session;
  PendingUpdate pending_update;
  Console console;
  std::unique_ptr<AppState> app_state;
  AppContext context;
  TaskPool pool;
};

class ShellSetupHost : public SetupHost {
 public:
  explicit ShellSetupHost(Launcher& l) : l_(l) {}
  std::optional<std::string> build_tray(std::vector<MenuItem> items,
                                        std::function<void(const std::string&)> on_item,
                                        std::function<void()> on_activate) override {
    std::vector<TrayItem> tray_items;
    for (auto& i : items) tray_items.push_back({i.id, i.text});
    l_.tray = std::make_unique<Tray>("main", l_.config.product_name, std::move(tray_items),
                                     l_.config.assets->assets().icon_rgba, std::move(on_item),
                                     std::move(on_activate));
    return l_.tray->build();
  }
  bool has_main_window() override { return l_.shell->main_window() != nullptr; }
  void set_close_handler(std::function<bool()> veto) override {
    l_.shell->set_close_handler(std::move(veto));
  }
  std::optional<std::string> show_main_window() override {
    l_.shell->show_only();
    return std::nullopt;
  }
  void listen(const std::string& event, std::function<void(const std::string&)> handler) override {
    l_.shell->listen_native(event, std::move(handler));
  }
  WindowControl& window() override { return *l_.shell; }

 private:
  Launcher& l_;
};

}  // namespace

void run(int argc, char** argv) {
  static Launcher l;
  l.argc = argc;
  l.argv = argv;

  // 1. The invoke key of the page bridge.
  auto key = draw_invoke_key();
  if (!key) fatal_start("cannot draw the invoke key: the random source failed");
  l.invoke_key = std::move(*key);

  // 2. Services in their order: single instance (claimed while building), opener, updater
  // (configured from the record), autostart.
  l.autostart = std::make_unique<DesktopAutostart>(std::string(settings::kProductName),
                                                   autostart_program_path(),
                                                   std::vector<std::string>{"--minimized"});

  // 3. The states that exist before any window (the session and update states join the
  // context when their modules do).
  l.context.presence = &l.presence;
  l.context.current_session = &l.current_session;
  l.context.pending_update = &l.pending_update;

  // 4. The command dispatcher.
  l.context.opener = &l.opener;
  l.context.autostart = l.autostart.get();
  l.commands = std::make_unique<Dispatcher>(l.context, l.pool);

  // 5. The configuration, on its own thread.
  l.config = build_config();

  // 6. Build: GTK, then the single-instance guard before any window exists.
  static StartupRenderSwitches render_switches;
  if (!gtk_init_check(&argc, &argv))
    fatal_start("running the application failed: cannot open the display");
  const std::vector<std::string> args(argv, argv + argc);
  std::string diagnostic;
  auto claim = [args](std::string* why) {
    return SingleInstance::claim(
        l.config.identifier, args, current_dir(),
        [](std::vector<std::string> other_argv, std::string cwd) {
          if (l.shell) on_second_instance(*l.shell, other_argv, cwd);
        },
        why);
  };
  l.guard = claim(&diagnostic);
  if (l.guard->role() == SingleInstance::Role::Secondary) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  if (l.guard->role() == SingleInstance::Role::NoBus)
    std::fprintf(stderr, "single instance: no session bus (%s); running without the guard\n",
                 diagnostic.c_str());

  l.shell = std::make_unique<AppShell>(l.config, l.invoke_key, l.opener);
  l.shell->set_instance_release([] { return l.guard->release(); });
  l.shell->set_instance_reclaim([claim]() -> std::optional<std::string> {
    std::string why;
    auto guard = claim(&why);
    switch (guard->role()) {
      case SingleInstance::Role::Primary:
        l.released_guards.push_back(std::move(l.guard));
        l.guard = std::move(guard);
        return std::nullopt;
      case SingleInstance::Role::Secondary:
        // Another launcher started while the name was free; the claim has handed it our
        // arguments, so its window comes forward. Two must not run: this one ends.
        std::fprintf(stderr,
                     "[update] un autre launcher a pris la place de celui-ci, qui s'arrête\n");
        l.shell->end_process(0);
      case SingleInstance::Role::NoBus:
        break;
    }
    return why;
  });
  l.shell->set_before_exit([] {
    if (l.tray) l.tray->remove_icon_files();
  });
  l.context.events = l.shell.get();
  l.context.window = l.shell.get();
  CommandHandler* handler = l.commands.get();
#ifdef TAVRIN_SHELL_TEST_HOOKS
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  l.test_commands = wrap_test_commands(*l.commands, *l.shell, l.context);
  handler = l.test_commands.get();
#endif
  l.shell->set_command_handler(handler);

  // 7. When the loop is ready: window `main`, hidden, then the setup hook.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        l.shell->create_main_window();
        render_switches.restore();
        ShellSetupHost host(l);
        SetupParts parts;
        parts.rebuild_console = [](const DataPaths& paths, AppContext& ctx) {
          rebuild_console(l.console, paths.game_log);
          ctx.console = &l.console;
        };
        parts.start_presence = [](AppContext& ctx, bool discord_presence) {
          Presence* presence = ctx.presence;
          // Its outcome is not observed; with no thread for it the presence stays off.
          if (!l.pool.spawn([presence, discord_presence] {
                presence_start_task(*presence, discord_presence);
              }))
            std::fprintf(stderr, "[launcher] présence Discord non démarrée : aucun fil libre\n");
        };
        auto done = setup(host, parts, l.argc, l.argv, l.context, l.app_state);
        if (!done) fatal_start("setup failed: " + done.error());
#ifdef TAVRIN_SHELL_TEST_HOOKS
        install_test_hooks(*l.shell, *l.tray);
        test_report("ready");
#endif
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);

  // 8. The loop's status is the process's.
  l.shell->end_process(l.shell->run_loop());
}

}  // namespace tavrin
