#include "shell/tray.h"

#include <dlfcn.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>

namespace tavrin {

namespace {

// The app-indicator C interface, as both libraries export it.
using IndicatorNew = void* (*)(const char* id, const char* icon_name, int category);
using IndicatorSetStatus = void (*)(void*, int);
using IndicatorSetMenu = void (*)(void*, GtkMenu*);
using IndicatorSetIconFull = void (*)(void*, const char* icon_name, const char* description);
using IndicatorSetThemePath = void (*)(void*, const char* path);
using IndicatorSetTitle = void (*)(void*, const char* title);
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

}  // namespace

Tray::Tray(std::string id, std::string tooltip, std::vector<TrayItem> items,
           std::span<const unsigned char> icon_rgba,
           std::function<void(const std::string&)> on_item, std::function<void()> on_activate)
    : id_(std::move(id)),
      tooltip_(std::move(tooltip)),
      items_(std::move(items)),
      icon_(icon_rgba),
      on_item_(std::move(on_item)),
      on_activate_(std::move(on_activate)) {}

Tray::~Tray() {
  if (watch_) g_bus_unwatch_name(watch_);
  item_.reset();
  bus_.reset();
  indicator_.reset();
  if (anchor_) {
    gtk_widget_destroy(anchor_);
    g_object_unref(anchor_);
  }
  remove_icon_files();
}

void Tray::remove_icon_files() {
  if (icon_dir_.empty()) return;
  std::string png = icon_dir_ + "/tavrin-launcher.png";
  g_remove(png.c_str());
  g_rmdir(icon_dir_.c_str());
  icon_dir_.clear();
  // The library stays loaded: GTK may still hold its types.
}

std::vector<std::string> Tray::library_names() {
#ifdef TAVRIN_SHELL_TEST_HOOKS
  if (const char* only = std::getenv("TAVRIN_TEST_TRAY_LIBRARY")) return {only};
#endif
  return {"libayatana-appindicator3.so.1", "libappindicator3.so.1"};
}

std::optional<std::string> Tray::build() {
  menu_ = gtk_menu_new();
  if (!menu_) return std::string("cannot create the tray menu");
  g_object_ref_sink(menu_);
  for (const auto& item : items_) {
    GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
    if (!w) return "cannot create the tray menu item " + item.id;
    g_object_set_data_full(G_OBJECT(w), "tavrin-item-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                       auto* tray = static_cast<Tray*>(self);
                       const char* id = static_cast<const char*>(
                           g_object_get_data(G_OBJECT(mi), "tavrin-item-id"));
                       if (tray->on_item_ && id) tray->on_item_(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), w);
    gtk_widget_show(w);
    widgets_.push_back(w);
  }

  glib::Error err;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
  if (!bus_ || !build_item()) build_indicator();
  if (bus_)
    watch_ = g_bus_watch_name_on_connection(
        bus_.get(), kStatusNotifierWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
          auto* tray = static_cast<Tray*>(self);
          if (owner && tray->watcher_owner_ == owner) return;  // already registered with it
          tray->watcher_owner_ = owner ? owner : "";
          tray->watcher_appeared();
        },
        nullptr, this, nullptr);
  return std::nullopt;
}

// The item is published here and registered from the name watch, with the watcher's owner
// in hand and without waiting for its answer: a panel that hangs must not hold the window.
bool Tray::build_item() {
  if (!StatusNotifierItem::watcher_present(bus_.get())) return false;
  std::vector<StatusNotifierItem::MenuEntry> entries;
  for (const auto& item : items_) entries.push_back({item.id, item.text});
  StatusNotifierItem::Callbacks callbacks;
  callbacks.activate = [this] {
    if (on_activate_) on_activate_();
  };
  // For panels that draw no menu of their own from the exported one.
  callbacks.context_menu = [this](int x, int y) { popup_menu_at(x, y); };
  callbacks.menu_item = [this](const std::string& id) {
    if (on_item_) on_item_(id);
  };
  auto item = std::make_unique<StatusNotifierItem>(bus_.get(), id_, tooltip_, std::move(entries),
                                                   icon_, std::move(callbacks));
  if (auto failure = item->publish()) {
    std::fprintf(stderr, "[tray] %s\n", failure->c_str());
    return false;
  }
  item_ = std::move(item);
  return true;
}

void Tray::watcher_appeared() {
  if (!item_ && !build_item()) return;
  item_->register_later(watcher_owner_, [this, owner = watcher_owner_](auto failure) {
    if (!failure) {
      // The library's icon gives way to the item.
      indicator_.reset();
      return;
    }
    std::fprintf(stderr, "[tray] %s\n", failure->c_str());
    if (owner != watcher_owner_) return;  // a newer watcher has a registration of its own
    // As when the watcher refuses at once: the library's icon stands in.
    item_.reset();
    if (!indicator_) build_indicator();
  });
}

void Tray::build_indicator() {
  std::string tried;
  for (const auto& name : library_names()) {
    library_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_) break;
    tried += (tried.empty() ? "" : ", ") + name;
  }
  if (!library_) {
    std::fprintf(stderr, "[tray] no tray icon: cannot load %s\n", tried.c_str());
    return;
  }
  auto make = reinterpret_cast<IndicatorNew>(dlsym(library_, "app_indicator_new"));
  auto set_status =
      reinterpret_cast<IndicatorSetStatus>(dlsym(library_, "app_indicator_set_status"));
  auto set_menu = reinterpret_cast<IndicatorSetMenu>(dlsym(library_, "app_indicator_set_menu"));
  auto set_icon =
      reinterpret_cast<IndicatorSetIconFull>(dlsym(library_, "app_indicator_set_icon_full"));
  auto set_path =
      reinterpret_cast<IndicatorSetThemePath>(dlsym(library_, "app_indicator_set_icon_theme_path"));
  auto set_title = reinterpret_cast<IndicatorSetTitle>(dlsym(library_, "app_indicator_set_title"));
  if (!make || !set_status || !set_menu) {
    std::fprintf(stderr, "[tray] no tray icon: the app-indicator library lacks its functions\n");
    return;
  }

  // The indicator takes icons by name from a folder: write the emblem there.
  std::string icon_name;
  if (icon_.size() == 32 * 32 * 4) {
    glib::Chars dir(g_dir_make_tmp("tavrin-tray-XXXXXX", nullptr));
    if (dir) {
      icon_dir_ = dir.get();
      glib::Object<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
          icon_.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr));
      std::string png = icon_dir_ + "/tavrin-launcher.png";
      if (gdk_pixbuf_save(pixbuf.get(), png.c_str(), "png", nullptr, nullptr))
        icon_name = "tavrin-launcher";
    }
  }
  indicator_.reset(make(id_.c_str(), icon_name.c_str(), kCategoryApplicationStatus));
  if (!indicator_) {
    std::fprintf(stderr, "[tray] no tray icon: the indicator could not be created\n");
    return;
  }
  if (!icon_name.empty() && set_path && set_icon) {
    // Without a watcher the library draws a status icon and looks for its folder in the icon
    // theme's search path, reading past the path's end when the folder is not in it: put it
    // there first.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_dir_.c_str());
    set_path(indicator_.get(), icon_dir_.c_str());
    set_icon(indicator_.get(), icon_name.c_str(), tooltip_.c_str());
  }
  if (set_title) set_title(indicator_.get(), tooltip_.c_str());
  set_menu(indicator_.get(), GTK_MENU(menu_));
  set_status(indicator_.get(), kStatusActive);
}

void Tray::popup_menu_at(int x, int y) {
  // The request comes over D-Bus, with no click of ours to open the menu from, and the main
  // window may be hidden: the menu opens from a one-pixel window of its own at the position.
  if (!anchor_) {
    anchor_ = gtk_window_new(GTK_WINDOW_POPUP);
    g_object_ref_sink(anchor_);
    gtk_window_set_default_size(GTK_WINDOW(anchor_), 1, 1);
    gtk_window_set_type_hint(GTK_WINDOW(anchor_), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    gtk_menu_attach_to_widget(GTK_MENU(menu_), anchor_, nullptr);
    g_signal_connect_swapped(menu_, "deactivate", G_CALLBACK(gtk_widget_hide), anchor_);
  }
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(anchor_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // Hosts that give no position: where the pointer is.
  if (x == 0 && y == 0 && pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_move(GTK_WINDOW(anchor_), x, y);
  gtk_widget_show(anchor_);
  // A press on the anchor stands for the click the panel saw, so that GTK knows the device
  // the menu takes its grab on.
  glib::Owned<GdkEvent, gdk_event_free> event(gdk_event_new(GDK_BUTTON_PRESS));
  GdkEvent* trigger = event.get();
  trigger->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(anchor_)));
  trigger->button.send_event = TRUE;
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  if (pointer) gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_widget(GTK_MENU(menu_), anchor_, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           trigger);
}

std::optional<std::pair<int, int>> Tray::menu_shown_at() const {
  if (!menu_ || !gtk_widget_get_mapped(menu_)) return std::nullopt;
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(menu_));
  if (!window) return std::nullopt;
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  return std::pair{x, y};
}

bool Tray::activate(const std::string& id) {
  for (std::size_t i = 0; i < items_.size() && i < widgets_.size(); ++i)
    if (items_[i].id == id) {
      gtk_menu_item_activate(GTK_MENU_ITEM(widgets_[i]));
      return true;
    }
  return false;
}

}  // namespace tavrin
