// Test builds only: a line protocol on standard input and output that drives the running
// launcher (evaluate page scripts, activate tray items, push events from a worker thread).
#pragma once

#include <memory>

#include "app/app.h"
#include "commands/context.h"
#include "shell/shell.h"
#include "shell/tray.h"

namespace tavrin {

// Wraps the launcher's handler with a few test commands ("__test_…").
std::unique_ptr<CommandHandler> wrap_test_commands(CommandHandler& inner, AppShell& shell,
                                                   AppContext& context);

void install_test_hooks(AppShell& shell, Tray& tray);

// One line on standard output.
void test_report(const std::string& line);

}  // namespace tavrin
