// The launcher's behaviour as a tray application with one window.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"

namespace tavrin {

inline constexpr char kTrayOpen[] = "open";
inline constexpr char kTrayQuit[] = "quit";
inline constexpr char kTrayOpenText[] = "Ouvrir le Tavrin Launcher";
inline constexpr char kTrayQuitText[] = "Quitter";

// Unminimise, show and focus window `main`.
void show_main_window(WindowControl& window);

// A close request of window `main`: true to veto it (the shell then hides the window).
bool on_main_window_close(bool keep_in_tray);

void on_tray_menu_event(WindowControl& window, const std::string& item_id);
// A primary click on the tray icon (its release): the window comes forward.
void on_tray_icon_activated(WindowControl& window);

// Another start of the program: its arguments and working directory are not used.
void on_second_instance(WindowControl& window, const std::vector<std::string>& argv,
                        const std::string& cwd);

}  // namespace tavrin
