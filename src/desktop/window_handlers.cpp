/*
 * Turns shell events into calls on a WindowControl: a tray click, the open entry and a second
 * start all raise the window, the quit entry exits with code 0, and other ids do nothing.
 */
#include "desktop/window_handlers.h"

namespace tavrin {

void show_main_window(WindowControl& window) { window.show_and_focus(); }

bool on_main_window_close(bool keep_in_tray) { return keep_in_tray; }

void on_tray_menu_event(WindowControl& window, const std::string& item_id) {
  if (item_id == kTrayOpen)
    show_main_window(window);
  else if (item_id == kTrayQuit)
    window.exit(0);
}

void on_tray_icon_activated(WindowControl& window) { show_main_window(window); }

void on_second_instance(WindowControl& window, const std::vector<std::string>&,
                        const std::string&) {
  show_main_window(window);
}

}  // namespace tavrin
