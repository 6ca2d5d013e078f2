// The tray icon's menu as a com.canonical.dbusmenu object: one level of entries under the
// root, each a label that reports its id when clicked.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/status_notifier.h"
#include "support/glib_owned.h"

namespace tavrin {

class DBusMenu {
 public:
  using Entry = StatusNotifierItem::MenuEntry;
  DBusMenu(std::vector<Entry> menu, std::function<void(const std::string& id)> on_item);
  ~DBusMenu();
  DBusMenu(const DBusMenu&) = delete;
  DBusMenu& operator=(const DBusMenu&) = delete;

  // Exports the menu at `path` on `bus`; false (with `error` set) when the bus refuses.
  bool export_on(GDBusConnection* bus, const char* path, GError** error);

 private:
  GVariant* menu_property(const char* name) const;
  GVariant* entry_properties(int entry) const;
  GVariant* layout(int parent, int depth) const;
  void menu_event(int entry, const char* event) const;
  static void on_menu_call(GDBusConnection* connection, const char*, const char*, const char*,
                           const char* method, GVariant* params, GDBusMethodInvocation* call,
                           void* data);
  static GVariant* on_menu_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* name, GError** error, void* data);

  std::vector<Entry> menu_;  // entry n has the dbusmenu id n + 1; 0 is the root
  std::function<void(const std::string& id)> on_item_;
  glib::Object<GDBusConnection> bus_;
  glib::Owned<GDBusNodeInfo, g_dbus_node_info_unref> info_;
  unsigned registration_ = 0;
};

}  // namespace tavrin
