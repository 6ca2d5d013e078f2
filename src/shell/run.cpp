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

#include "build_settings.h"
#include "lib/app_config.h"
#include "lib/autostart.h"
#include "lib/command_stub.h"
#include "lib/invoke_key.h"
#include "lib/opener.h"
#include "lib/single_instance.h"
#include "lib/startup.h"
#include "lib/window_handlers.h"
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
  int argc;
  char** argv;
  std::string invoke_key;
  DesktopOpener opener;
  std::unique_ptr<DesktopAutostart> autostart;
  std::unique_ptr<CommandHandler> commands;
  std::unique_ptr<CommandHandler> test_commands;
  AppConfig config;
  std::unique_ptr<AppShell> shell;
  std::unique_ptr<SingleInstance> guard;
  std::unique_ptr<Tray> tray;
};

std::optional<std::string> setup(Launcher& l) {
  AppShell& shell = *l.shell;
  l.tray = std::make_unique<Tray>(
      "main", l.config.product_name,
      std::vector<TrayItem>{{kTrayOpen, kTrayOpenText}, {kTrayQuit, kTrayQuitText}},
      l.config.assets->assets().icon_rgba,
      [&shell](const std::string& id) { on_tray_menu_event(shell, id); });
  if (auto err = l.tray->build()) return err;
  if (shell.main_window()) {
    shell.set_close_handler([] { return on_main_window_close(true); });
    if (!has_minimized_flag(l.argc, l.argv)) shell.show_only();
  }
  return std::nullopt;
}

}  // namespace

void run(int argc, char** argv) {
  static Launcher l{argc, argv, {}, {}, {}, {}, {}, AppConfig{}, {}, {}, {}};

  // 1. The invoke key of the page bridge.
  auto key = draw_invoke_key();
  if (!key) fatal_start("cannot draw the invoke key: the random source failed");
  l.invoke_key = std::move(*key);

  // 2. Services in their order: single instance (claimed while building), opener, updater
  // (configured from the record), autostart.
  l.autostart = std::make_unique<DesktopAutostart>(std::string(settings::kProductName), autostart_program_path(),
                                                   std::vector<std::string>{"--minimized"});

  // 4. The command handler.
  l.commands = std::make_unique<UnknownCommands>();

  // 5. The configuration, on its own thread.
  l.config = build_config();

  // 6. Build: GTK, then the single-instance guard before any window exists.
  if (!gtk_init_check(&argc, &argv)) fatal_start("running the application failed: cannot open the display");
  std::vector<std::string> args(argv, argv + argc);
  std::string diagnostic;
  l.guard = SingleInstance::claim(
      l.config.identifier, args, current_dir(),
      [](std::vector<std::string> other_argv, std::string cwd) {
        if (l.shell) on_second_instance(*l.shell, other_argv, cwd);
      },
      &diagnostic);
  if (l.guard->role() == SingleInstance::Role::Secondary) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  if (l.guard->role() == SingleInstance::Role::NoBus)
    std::fprintf(stderr, "single instance: no session bus (%s); running without the guard\n",
                 diagnostic.c_str());

  l.shell = std::make_unique<AppShell>(l.config, l.invoke_key, l.opener);
  CommandHandler* handler = l.commands.get();
#ifdef TAVRIN_SHELL_TEST_HOOKS
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  l.test_commands = wrap_test_commands(*l.commands, *l.shell);
  handler = l.test_commands.get();
#endif
  l.shell->set_command_handler(handler);

  // 7. When the loop is ready: window `main`, hidden, then the setup hook.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        l.shell->create_main_window();
        if (auto err = setup(l)) fatal_start("setup failed: " + *err);
#ifdef TAVRIN_SHELL_TEST_HOOKS
        install_test_hooks(*l.shell, *l.tray);
        test_report("ready");
#endif
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);

  // 8. The loop's status is the process's.
  int status = l.shell->run_loop();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tavrin
