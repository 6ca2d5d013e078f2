// The tray icon and its menu, through an app-indicator library opened at run time.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrin {

struct TrayItem {
  std::string id;
  std::string text;
};

class Tray {
 public:
  // `on_item` gets the id of an activated menu item.
  Tray(std::string id, std::string tooltip, std::vector<TrayItem> items,
       std::span<const unsigned char> icon_rgba, std::function<void(const std::string&)> on_item);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Builds the menu and, when a library is found, the indicator. Returns an error text only
  // when the menu itself cannot be made; a missing library is one line on standard error.
  std::optional<std::string> build();
  bool has_indicator() const { return indicator_ != nullptr; }
  // Deletes the icon file written for the indicator; for the end of the process, which
  // skips destructors.
  void remove_icon_files();
  // Activates a menu item as a click would (tests drive the menu this way).
  bool activate(const std::string& id);

  // Library names tried in order.
  static std::vector<std::string> library_names();

 private:
  std::string id_, tooltip_;
  std::vector<TrayItem> items_;
  std::span<const unsigned char> icon_;
  std::function<void(const std::string&)> on_item_;
  GtkWidget* menu_ = nullptr;
  std::vector<GtkWidget*> widgets_;
  void* library_ = nullptr;
  void* indicator_ = nullptr;
  std::string icon_dir_;
};

}  // namespace tavrin
