// The tray icon and its menu: served as a StatusNotifierItem when a panel's watcher is on the
// session bus, else through an app-indicator library opened at run time (which shows the menu
// on any click).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "desktop/status_notifier.h"
#include "support/glib_owned.h"

namespace tavrin {

struct TrayItem {
  std::string id;
  std::string text;
};

class Tray {
 public:
  // `on_item` gets the id of an activated menu item, `on_activate` a primary click on the icon.
  Tray(std::string id, std::string tooltip, std::vector<TrayItem> items,
       std::span<const unsigned char> icon_rgba, std::function<void(const std::string&)> on_item,
       std::function<void()> on_activate);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Builds the menu and the icon: the StatusNotifierItem when a watcher is there, else the
  // library's indicator when a library is found. Returns an error text only when the menu
  // itself cannot be made; no icon at all is one line on standard error.
  std::optional<std::string> build();
  bool has_indicator() const { return indicator_ != nullptr || item_ != nullptr; }
  // Deletes the icon file written for the indicator; for the end of the process, which
  // skips destructors.
  void remove_icon_files();
  // Activates a menu item as a click would (tests drive the menu this way).
  bool activate(const std::string& id);
  // Where the menu's top-left corner is on the screen while it is open (tests).
  std::optional<std::pair<int, int>> menu_shown_at() const;

  // Library names tried in order.
  static std::vector<std::string> library_names();

 private:
  bool build_item();
  void build_indicator();
  // A watcher that appears later (a panel started after the launcher) takes over the icon.
  void watcher_appeared();
  // Opens the menu at a screen position (0, 0: at the pointer), with no event to open it from.
  void popup_menu_at(int x, int y);

  std::string id_, tooltip_;
  std::vector<TrayItem> items_;
  std::span<const unsigned char> icon_;
  std::function<void(const std::string&)> on_item_;
  std::function<void()> on_activate_;
  GtkWidget* menu_ = nullptr;
  GtkWidget* anchor_ = nullptr;  // the menu's attach widget when a panel asks for it
  glib::Object<GDBusConnection> bus_;
  guint watch_ = 0;
  std::unique_ptr<StatusNotifierItem> item_;
  std::string watcher_owner_;  // the unique name of the watcher the item is registered with
  std::vector<GtkWidget*> widgets_;
  void* library_ = nullptr;
  glib::Object<void> indicator_;  // the app-indicator library's object, when it stands in
  std::string icon_dir_;
};

}  // namespace tavrin
