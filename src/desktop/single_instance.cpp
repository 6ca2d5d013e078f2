#include "desktop/single_instance.h"

#include <gio/gio.h>

#include "desktop/app_config.h"

namespace tavrin {

namespace {

constexpr char kInterface[] = "org.SingleInstance.DBus";
constexpr char kIntrospection[] =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

}  // namespace

struct SingleInstance::Impl {
  GDBusConnection* conn = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::string name;
  guint registration = 0;
  SecondInstanceFn on_second;

  ~Impl() {
    if (conn && registration) g_dbus_connection_unregister_object(conn, registration);
    if (node) g_dbus_node_info_unref(node);
    if (conn) g_object_unref(conn);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(method, "ExecuteCallback") != 0 ||
        !g_variant_is_of_type(params, G_VARIANT_TYPE("(ass)"))) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
      return;
    }
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(params, "(as&s)", &iter, &cwd);
    std::vector<std::string> argv;
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter, "&s", &arg)) argv.emplace_back(arg);
    g_variant_iter_free(iter);
    std::string dir = cwd ? cwd : "";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->on_second) self->on_second(std::move(argv), std::move(dir));
  }
};

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier,
                                                      const std::vector<std::string>& argv,
                                                      const std::string& cwd,
                                                      SecondInstanceFn on_second,
                                                      std::string* diagnostic) {
  const std::string name = single_instance_bus_name(identifier);
  const std::string path = single_instance_object_path(identifier);
  GError* error = nullptr;
  // A connection of its own, so the name lives exactly as long as the guard.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* conn =
      address ? g_dbus_connection_new_for_address_sync(
                    address,
                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, &error)
              : nullptr;
  g_free(address);
  if (!conn) {
    if (diagnostic) *diagnostic = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::NoBus));
  }
  g_dbus_connection_set_exit_on_close(conn, FALSE);
  auto impl = std::make_unique<Impl>();
  impl->conn = conn;
  impl->name = name;
  impl->on_second = std::move(on_second);
  impl->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {&Impl::on_method, nullptr, nullptr, {}};
  // The object is there before the name, so a caller never finds the name without it.
  impl->registration = g_dbus_connection_register_object(
      conn, path.c_str(), impl->node->interfaces[0], &vtable, impl.get(), nullptr, &error);
  if (!impl->registration) {
    impl.reset();
    if (diagnostic) *diagnostic = error ? error->message : "cannot register the object";
    if (error) g_error_free(error);
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::NoBus));
  }
  GVariant* reply = g_dbus_connection_call_sync(
      conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    if (diagnostic) *diagnostic = error ? error->message : "cannot request the bus name";
    if (error) g_error_free(error);
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::NoBus));
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);

  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    auto guard = std::unique_ptr<SingleInstance>(new SingleInstance(Role::Primary));
    guard->impl_ = std::move(impl);
    return guard;
  }

  // Someone else owns it: hand over our arguments.
  g_dbus_connection_unregister_object(conn, impl->registration);
  impl->registration = 0;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const auto& a : argv) {
    // D-Bus strings must be UTF-8.
    gchar* valid = g_utf8_make_valid(a.c_str(), static_cast<gssize>(a.size()));
    g_variant_builder_add(&args, "s", valid);
    g_free(valid);
  }
  gchar* valid_cwd = g_utf8_make_valid(cwd.c_str(), static_cast<gssize>(cwd.size()));
  reply = g_dbus_connection_call_sync(conn, name.c_str(), path.c_str(), kInterface,
                                      "ExecuteCallback", g_variant_new("(ass)", &args, valid_cwd),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_free(valid_cwd);
  if (reply) g_variant_unref(reply);
  if (error) {
    if (diagnostic) *diagnostic = error->message;
    g_error_free(error);
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Secondary));
}

std::optional<std::string> SingleInstance::release() {
  if (role_ != Role::Primary || !impl_ || !impl_->conn) return std::nullopt;
  Impl& impl = *impl_;
  std::optional<std::string> failure;
  // Answered only once the bus has dropped the name: a claim made after it succeeds.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      impl.conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReleaseName", g_variant_new("(s)", impl.name.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    failure = error ? error->message : "cannot release the bus name";
    if (error) g_error_free(error);
  }
  if (impl.registration) g_dbus_connection_unregister_object(impl.conn, impl.registration);
  impl.registration = 0;
  g_dbus_connection_close_sync(impl.conn, nullptr, nullptr);
  // The Impl stays: a call dispatched before the close may still reach it.
  g_object_unref(impl.conn);
  impl.conn = nullptr;
  return failure;
}

SingleInstance::SingleInstance(Role r) : role_(r) {}
SingleInstance::~SingleInstance() = default;

}  // namespace tavrin
