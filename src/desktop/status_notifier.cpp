/*
 * Shows a tray icon by exporting a StatusNotifierItem object and its menu on the bus and telling
 * the watcher about them. The constructor only prepares data; publish() exports both objects and
 * requests the bus name, and register_with_watcher() or register_later() then passes that name to
 * the watcher, blocking or not. From then on the panel reads properties through on_item_property()
 * and sends clicks through on_item_call() to the callbacks, while menu clicks go through DBusMenu.
 * Impl holds the state these handlers share, and the destructor undoes the registrations.
 */
#include "desktop/status_notifier.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>

#include "desktop/dbus_menu.h"
#include "support/glib_owned.h"

namespace tavrin {

namespace {

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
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
</node>)xml";

std::atomic<unsigned> instances{0};

}  // namespace

// Registered with GDBus as the handlers' raw data pointer, so it must stay at one address until
// the object is unregistered.
struct StatusNotifierItem::Impl {
  glib::Object<GDBusConnection> bus;
  std::string id, title;
  std::unique_ptr<DBusMenu> menu;
  std::vector<unsigned char> argb;
  Callbacks callbacks;
  glib::Owned<GDBusNodeInfo, g_dbus_node_info_unref> info;
  // 0 means not registered or not owned; the destructor relies on it after a partly failed
  // publish().
  guint item_registration = 0, name_id = 0;
  // Registrations still waiting for an answer.
  glib::Object<GCancellable> cancellable{g_cancellable_new()};

  // Returns a floating variant, which whatever takes it in then owns. Without an icon the array is
  // empty but still has the declared type.
  GVariant* pixmaps() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    if (!argb.empty()) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      g_variant_builder_add(&b, "(ii@ay)", 32, 32, bytes);
    }
    return g_variant_builder_end(&b);
  }

  // Builds the value anew on each read. The types must agree with the introspection XML, and null
  // stands for an unknown name.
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

  static void on_item_call(GDBusConnection*, const char*, const char*, const char*,
                           const char* method, GVariant* params, GDBusMethodInvocation* call,
                           gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string m = method;
    gint32 x = 0, y = 0;
    // Scroll carries (is), which "(ii)" would not fit, so only the three methods with coordinates
    // are unpacked.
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
    // GDBus expects an error to be set whenever a getter returns null.
    if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "%s", name);
    return v;
  }
};

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, std::string id, std::string title,
                                       std::vector<MenuEntry> menu,
                                       std::span<const unsigned char> icon_rgba,
                                       Callbacks callbacks)
    : impl_(std::make_unique<Impl>()) {
  impl_->bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  impl_->id = std::move(id);
  impl_->title = std::move(title);
  // menu_item is moved out before callbacks as a whole is moved on the next line; menu clicks
  // reach it through DBusMenu alone.
  impl_->menu = std::make_unique<DBusMenu>(std::move(menu), std::move(callbacks.menu_item));
  impl_->callbacks = std::move(callbacks);
  // The protocol's pixmaps are ARGB32 in network byte order.
  if (icon_rgba.size() == 32 * 32 * 4) {
    // Only a 4096-byte image gets here; with any other size argb stays empty and pixmaps() offers
    // no icon.
    impl_->argb.resize(icon_rgba.size());
    for (std::size_t i = 0; i < icon_rgba.size(); i += 4) {
      // Alpha moves to the front: the RGBA bytes 10 20 30 FF become FF 10 20 30.
      impl_->argb[i] = icon_rgba[i + 3];
      impl_->argb[i + 1] = icon_rgba[i];
      impl_->argb[i + 2] = icon_rgba[i + 1];
      impl_->argb[i + 3] = icon_rgba[i + 2];
    }
  }
  // Process id and counter keep the names of different items apart, for example
  // org.kde.StatusNotifierItem-4711-1 for the first item of process 4711.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
              std::to_string(++instances);
}

// Cancelling comes first so that a pending register_later() ends as cancelled and does not run its
// callback. The name goes before the object behind it, and the objects before our reference to the
// bus. Each id is tested because publish() may have failed halfway or never run.
StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(impl_->cancellable.get());
  impl_->cancellable.reset();
  if (impl_->name_id) g_bus_unown_name(impl_->name_id);
  if (impl_->item_registration)
    g_dbus_connection_unregister_object(impl_->bus.get(), impl_->item_registration);
  impl_->menu.reset();
  impl_->info.reset();
  impl_->bus.reset();
}

bool StatusNotifierItem::watcher_present(GDBusConnection* bus) {
  glib::Variant r(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kStatusNotifierWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      1000, nullptr, nullptr));
  if (!r) return false;
  // The "b" format writes a gboolean, which is an int, so a bool here would be overrun.
  gboolean owned = FALSE;
  g_variant_get(r.get(), "(b)", &owned);
  return owned;
}

std::optional<std::string> StatusNotifierItem::start() {
  if (auto failure = publish()) return failure;
  return register_with_watcher();
}

// Must run before either registration, since the watcher is given only the bus name and the
// objects have to be found there. On failure, steps already done are left for the destructor.
std::optional<std::string> StatusNotifierItem::publish() {
  glib::Error err;
  auto failure = [&](const char* what) {
    return std::optional<std::string>(std::string(what) +
                                      (err ? std::string(": ") + err.get()->message : ""));
  };
  impl_->info.reset(g_dbus_node_info_new_for_xml(kIntrospection, err.out()));
  if (!impl_->info) return failure("bad interface description");
  static const GDBusInterfaceVTable item_vtable = {
      &Impl::on_item_call, &Impl::on_item_property, nullptr, {}};
  impl_->item_registration = g_dbus_connection_register_object(
      impl_->bus.get(), kStatusNotifierItemPath,
      g_dbus_node_info_lookup_interface(impl_->info.get(), kItemInterface), &item_vtable,
      impl_.get(), nullptr, err.out());
  if (!impl_->item_registration) return failure("cannot export the tray icon");
  if (!impl_->menu->export_on(impl_->bus.get(), kStatusNotifierMenuPath, err.out()))
    return failure("cannot export the tray menu");
  // Owned at once: the request is queued on the connection before the watcher is called.
  impl_->name_id = g_bus_own_name_on_connection(impl_->bus.get(), bus_name_.c_str(),
                                                G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
                                                nullptr, nullptr, nullptr);
  return std::nullopt;
}

namespace {

std::optional<std::string> registration_outcome(glib::Variant reply, const glib::Error& err) {
  if (reply) return std::nullopt;
  std::string text = "the StatusNotifierWatcher refused the tray icon: ";
  text += err.message_or("no answer");
  return text;
}

}  // namespace

std::optional<std::string> StatusNotifierItem::register_with_watcher() {
  glib::Error err;
  // Without auto-start a missing watcher is reported as an error instead of being launched. This
  // blocks for up to 5000 ms.
  glib::Variant r(g_dbus_connection_call_sync(
      impl_->bus.get(), kStatusNotifierWatcher, kWatcherPath, kStatusNotifierWatcher,
      "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, err.out()));
  return registration_outcome(std::move(r), err);
}

// Like register_with_watcher(), but returns at once and reports through done from the main loop.
// The caller chooses the bus name to call; path and interface stay the same.
void StatusNotifierItem::register_later(const std::string& watcher, Registered done) {
  // Owned by the call; `done` is not run once the item is gone (the call is cancelled).
  auto* pending = new Registered(std::move(done));
  g_dbus_connection_call(
      impl_->bus.get(), watcher.c_str(), kWatcherPath, kStatusNotifierWatcher,
      "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, impl_->cancellable.get(),
      +[](GObject* bus, GAsyncResult* result, gpointer data) {
        // Takes the callback back from the raw pointer, so it is freed on each path, cancelled or
        // not.
        std::unique_ptr<Registered> pending(static_cast<Registered*>(data));
        glib::Error err;
        // Only the arguments are used from here on, because the item may already be destroyed when
        // a cancelled call completes.
        glib::Variant r(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, err.out()));
        const bool cancelled = err && g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
        auto outcome = registration_outcome(std::move(r), err);
        // May destroy the item: nothing of it is touched after this.
        if (!cancelled && *pending) (*pending)(std::move(outcome));
      },
      pending);
}

}  // namespace tavrin
