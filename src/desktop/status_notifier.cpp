#include "desktop/status_notifier.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>

namespace tavrin {

namespace {

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

constexpr guint32 kMenuRevision = 1;

std::atomic<unsigned> instances{0};

}  // namespace

struct StatusNotifierItem::Impl {
  GDBusConnection* bus = nullptr;
  std::string id, title;
  std::vector<MenuEntry> menu;  // entry n has the dbusmenu id n + 1; 0 is the root
  std::vector<unsigned char> argb;
  Callbacks callbacks;
  GDBusNodeInfo* info = nullptr;
  guint item_registration = 0, menu_registration = 0, name_id = 0;
  GCancellable* cancellable = g_cancellable_new();  // registrations still waiting for an answer

  GVariant* pixmaps() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    if (!argb.empty()) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      g_variant_builder_add(&b, "(ii@ay)", 32, 32, bytes);
    }
    return g_variant_builder_end(&b);
  }

  GVariant* item_property(const char* name) const {
    const std::string p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(id.c_str());
    if (p == "Title") return g_variant_new_string(title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return pixmaps();
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap")
      return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmaps(), title.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kStatusNotifierMenuPath);
    if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName")
      return g_variant_new_string("");
    return nullptr;
  }

  GVariant* menu_property(const char* name) const {
    const std::string p = name;
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  // The properties of one menu entry (0: the root), or null for an unknown id.
  GVariant* entry_properties(gint32 entry) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (entry == 0) {
      g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (entry > 0 && static_cast<std::size_t>(entry) <= menu.size()) {
      const MenuEntry& e = menu[static_cast<std::size_t>(entry) - 1];
      g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(e.label.c_str()));
      g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
      g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
    } else {
      g_variant_builder_clear(&b);
      return nullptr;
    }
    return g_variant_builder_end(&b);
  }

  GVariant* layout(gint32 parent, gint32 depth) const {
    GVariant* props = entry_properties(parent);
    if (!props) return nullptr;
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (parent == 0 && depth != 0) {
      for (std::size_t i = 0; i < menu.size(); ++i) {
        const auto child = static_cast<gint32>(i + 1);
        GVariant* none = g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
        g_variant_builder_add(&children, "v",
                              g_variant_new("(i@a{sv}@av)", child, entry_properties(child), none));
      }
    }
    return g_variant_new("(i@a{sv}av)", parent, props, &children);
  }

  void menu_event(gint32 entry, const char* event) const {
    if (std::string(event) != "clicked" || entry <= 0 ||
        static_cast<std::size_t>(entry) > menu.size())
      return;
    if (callbacks.menu_item) callbacks.menu_item(menu[static_cast<std::size_t>(entry) - 1].id);
  }

  static void on_item_call(GDBusConnection*, const char*, const char*, const char*,
                           const char* method, GVariant* params, GDBusMethodInvocation* call,
                           gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string m = method;
    gint32 x = 0, y = 0;
    if (m == "Activate" || m == "ContextMenu" || m == "SecondaryActivate")
      g_variant_get(params, "(ii)", &x, &y);
    // Answered first: the window work below must not hold the panel's call.
    g_dbus_method_invocation_return_value(call, nullptr);
    if (m == "Activate" && self->callbacks.activate) self->callbacks.activate();
    if (m == "ContextMenu" && self->callbacks.context_menu) self->callbacks.context_menu(x, y);
  }

  static GVariant* on_item_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* name, GError** error, gpointer data) {
    GVariant* v = static_cast<Impl*>(data)->item_property(name);
    if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "%s", name);
    return v;
  }

  // A menu entry may end the process ("Quitter"): its reply is written out first, or the
  // panel's call would be left without an answer.
  static void answer_before_acting(GDBusConnection* connection) {
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  }

  static void on_menu_call(GDBusConnection* connection, const char*, const char*, const char*,
                           const char* method, GVariant* params, GDBusMethodInvocation* call,
                           gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string m = method;
    if (m == "GetLayout") {
      gint32 parent = 0, depth = 0;
      g_variant_get(params, "(ii@as)", &parent, &depth, nullptr);
      GVariant* l = self->layout(parent, depth);
      if (!l)
        return g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                     "unknown menu entry %d", parent);
      return g_dbus_method_invocation_return_value(
          call, g_variant_new("(u@(ia{sv}av))", kMenuRevision, l));
    }
    if (m == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      g_variant_get(params, "(ai@as)", &ids, nullptr);
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 entry = 0;
      while (g_variant_iter_next(ids, "i", &entry))
        if (GVariant* props = self->entry_properties(entry))
          g_variant_builder_add(&b, "(i@a{sv})", entry, props);
      g_variant_iter_free(ids);
      return g_dbus_method_invocation_return_value(call, g_variant_new("(a(ia{sv}))", &b));
    }
    if (m == "GetProperty") {
      gint32 entry = 0;
      const char* name = nullptr;
      g_variant_get(params, "(i&s)", &entry, &name);
      GVariant* props = self->entry_properties(entry);
      GVariant* value = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
      if (props) g_variant_unref(g_variant_ref_sink(props));
      if (!value)
        return g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                     "no property %s", name);
      g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
      return g_variant_unref(value);
    }
    if (m == "Event") {
      gint32 entry = 0;
      const char* event = nullptr;
      g_variant_get(params, "(i&s@vu)", &entry, &event, nullptr, nullptr);
      const std::string event_id = event;
      g_dbus_method_invocation_return_value(call, nullptr);
      answer_before_acting(connection);
      return self->menu_event(entry, event_id.c_str());
    }
    if (m == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(params, "(a(isvu))", &events);
      std::vector<std::pair<gint32, std::string>> clicked;
      gint32 entry = 0;
      const char* event = nullptr;
      while (g_variant_iter_next(events, "(i&s@vu)", &entry, &event, nullptr, nullptr))
        clicked.emplace_back(entry, event);
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
      answer_before_acting(connection);
      for (const auto& [e, ev] : clicked) self->menu_event(e, ev.c_str());
      return;
    }
    if (m == "AboutToShow")
      return g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
    if (m == "AboutToShowGroup") {
      GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
      GVariant* errors = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
      return g_dbus_method_invocation_return_value(call, g_variant_new("(@ai@ai)", none, errors));
    }
    g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s",
                                          method);
  }

  static GVariant* on_menu_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* name, GError** error, gpointer data) {
    GVariant* v = static_cast<Impl*>(data)->menu_property(name);
    if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "%s", name);
    return v;
  }
};

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, std::string id, std::string title,
                                       std::vector<MenuEntry> menu,
                                       std::span<const unsigned char> icon_rgba,
                                       Callbacks callbacks)
    : impl_(std::make_unique<Impl>()) {
  impl_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
  impl_->id = std::move(id);
  impl_->title = std::move(title);
  impl_->menu = std::move(menu);
  impl_->callbacks = std::move(callbacks);
  // The protocol's pixmaps are ARGB32 in network byte order.
  if (icon_rgba.size() == 32 * 32 * 4) {
    impl_->argb.resize(icon_rgba.size());
    for (std::size_t i = 0; i < icon_rgba.size(); i += 4) {
      impl_->argb[i] = icon_rgba[i + 3];
      impl_->argb[i + 1] = icon_rgba[i];
      impl_->argb[i + 2] = icon_rgba[i + 1];
      impl_->argb[i + 3] = icon_rgba[i + 2];
    }
  }
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
              std::to_string(++instances);
}

StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(impl_->cancellable);
  g_object_unref(impl_->cancellable);
  if (impl_->name_id) g_bus_unown_name(impl_->name_id);
  if (impl_->item_registration)
    g_dbus_connection_unregister_object(impl_->bus, impl_->item_registration);
  if (impl_->menu_registration)
    g_dbus_connection_unregister_object(impl_->bus, impl_->menu_registration);
  if (impl_->info) g_dbus_node_info_unref(impl_->info);
  g_object_unref(impl_->bus);
}

bool StatusNotifierItem::watcher_present(GDBusConnection* bus) {
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kStatusNotifierWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      1000, nullptr, nullptr);
  if (!r) return false;
  gboolean owned = FALSE;
  g_variant_get(r, "(b)", &owned);
  g_variant_unref(r);
  return owned;
}

std::optional<std::string> StatusNotifierItem::start() {
  if (auto failure = publish()) return failure;
  return register_with_watcher();
}

std::optional<std::string> StatusNotifierItem::publish() {
  GError* err = nullptr;
  auto failure = [&](const char* what) {
    std::string text = std::string(what) + (err ? std::string(": ") + err->message : "");
    g_clear_error(&err);
    return std::optional<std::string>(text);
  };
  impl_->info = g_dbus_node_info_new_for_xml(kIntrospection, &err);
  if (!impl_->info) return failure("bad interface description");
  static const GDBusInterfaceVTable item_vtable = {
      &Impl::on_item_call, &Impl::on_item_property, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable = {
      &Impl::on_menu_call, &Impl::on_menu_property, nullptr, {}};
  impl_->item_registration = g_dbus_connection_register_object(
      impl_->bus, kStatusNotifierItemPath,
      g_dbus_node_info_lookup_interface(impl_->info, kItemInterface), &item_vtable, impl_.get(),
      nullptr, &err);
  if (!impl_->item_registration) return failure("cannot export the tray icon");
  impl_->menu_registration = g_dbus_connection_register_object(
      impl_->bus, kStatusNotifierMenuPath,
      g_dbus_node_info_lookup_interface(impl_->info, kMenuInterface), &menu_vtable, impl_.get(),
      nullptr, &err);
  if (!impl_->menu_registration) return failure("cannot export the tray menu");
  // Owned at once: the request is queued on the connection before the watcher is called.
  impl_->name_id = g_bus_own_name_on_connection(impl_->bus, bus_name_.c_str(),
                                                G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
                                                nullptr, nullptr, nullptr);
  return std::nullopt;
}

namespace {

std::optional<std::string> registration_outcome(GVariant* reply, GError* err) {
  if (reply) {
    g_variant_unref(reply);
    return std::nullopt;
  }
  std::string text = "the StatusNotifierWatcher refused the tray icon: ";
  text += err ? err->message : "no answer";
  return text;
}

}  // namespace

std::optional<std::string> StatusNotifierItem::register_with_watcher() {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(impl_->bus, kStatusNotifierWatcher, kWatcherPath,
                                            kStatusNotifierWatcher, "RegisterStatusNotifierItem",
                                            g_variant_new("(s)", bus_name_.c_str()), nullptr,
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &err);
  auto outcome = registration_outcome(r, err);
  g_clear_error(&err);
  return outcome;
}

void StatusNotifierItem::register_later(const std::string& watcher, Registered done) {
  // Owned by the call; `done` is not run once the item is gone (the call is cancelled).
  auto* pending = new Registered(std::move(done));
  g_dbus_connection_call(
      impl_->bus, watcher.c_str(), kWatcherPath, kStatusNotifierWatcher,
      "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, impl_->cancellable,
      +[](GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Registered> pending(static_cast<Registered*>(data));
        GError* err = nullptr;
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &err);
        const bool cancelled = err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        auto outcome = registration_outcome(r, err);
        g_clear_error(&err);
        // May destroy the item: nothing of it is touched after this.
        if (!cancelled && *pending) (*pending)(std::move(outcome));
      },
      pending);
}

}  // namespace tavrin
