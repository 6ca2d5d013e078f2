// The tray icon as a StatusNotifierItem on the session bus (the protocol of the panels'
// StatusNotifierWatcher), with its menu exported as a com.canonical.dbusmenu object. Served
// here rather than through an app-indicator library, which has no signal for a primary click:
// `Activate` is the click that shows the window, and the menu stays on the context request.
//
// Method calls are answered in the thread-default main context of the thread that called
// publish() (or start()), and the callbacks run there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace tavrin {

inline constexpr char kStatusNotifierWatcher[] = "org.kde.StatusNotifierWatcher";
inline constexpr char kStatusNotifierItemPath[] = "/StatusNotifierItem";
inline constexpr char kStatusNotifierMenuPath[] = "/MenuBar";

class StatusNotifierItem {
 public:
  struct MenuEntry {
    std::string id;
    std::string label;
  };
  struct Callbacks {
    std::function<void()> activate;                        // a primary click on the icon
    std::function<void(int x, int y)> context_menu;        // hosts that show no menu of their own
    std::function<void(const std::string& id)> menu_item;  // an entry of the exported menu
  };

  // `icon_rgba`: 32 by 32 pixels, 8-bit RGBA rows top to bottom (empty: no icon).
  StatusNotifierItem(GDBusConnection* bus, std::string id, std::string title,
                     std::vector<MenuEntry> menu, std::span<const unsigned char> icon_rgba,
                     Callbacks callbacks);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Exports the item and its menu under a bus name of their own, not yet registered with a
  // watcher. Error text when the bus refuses.
  std::optional<std::string> publish();
  // publish(), then register_with_watcher(). Error text when something fails (no watcher on
  // the bus, among others).
  std::optional<std::string> start();
  // Registers with the watcher, waiting for its answer.
  std::optional<std::string> register_with_watcher();
  // Registers with the watcher whose unique bus name is `watcher` without waiting: `done` gets
  // the outcome (an error text, or none) later, in the caller's thread-default main context,
  // unless the item is destroyed first. A panel that never answers costs no wait here.
  using Registered = std::function<void(std::optional<std::string> failure)>;
  void register_later(const std::string& watcher, Registered done);
  // The bus name the item is registered under.
  const std::string& bus_name() const { return bus_name_; }

  // Whether a StatusNotifierWatcher owns its name on the bus (asked of the bus itself, within
  // a second).
  static bool watcher_present(GDBusConnection* bus);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::string bus_name_;
};

}  // namespace tavrin
