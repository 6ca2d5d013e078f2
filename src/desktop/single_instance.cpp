/*
 * Lets the first process of a session answer for later ones over the session bus. claim() opens a
 * private connection, exports an object with ExecuteCallback and then asks for the bus name. The
 * winner keeps the connection in Impl and receives later starts through on_method(), which passes
 * them to on_second; a loser takes its object back, sends its arguments to the owner and returns
 * as Secondary. A failure before ownership is settled yields NoBus. release() undoes a claim
 * early, in the order name, object, connection.
 */
#include "desktop/single_instance.h"

#include <gio/gio.h>

#include "desktop/app_config.h"
#include "support/glib_owned.h"

namespace tavrin {

namespace {

constexpr char kInterface[] = "org.SingleInstance.DBus";
constexpr char kIntrospection[] =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

// RequestName's flag and its replies are separate sets of numbers, so the two 4s are unrelated.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

}  // namespace

// GDBus holds a raw pointer to this as the handler's data, so it stays at one heap address and
// must outlive the registration.
struct SingleInstance::Impl {
  glib::Object<GDBusConnection> conn;
  glib::Owned<GDBusNodeInfo, g_dbus_node_info_unref> node;
  std::string name;
  guint registration = 0;
  SecondInstanceFn on_second;

  // conn is null after release(), and registration is 0 once the object has been withdrawn; either
  // way there is nothing to undo.
  ~Impl() {
    if (conn && registration) g_dbus_connection_unregister_object(conn.get(), registration);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Checked before unpacking, because g_variant_get requires the value to fit its format string.
    // A wrong signature gets the same error as a wrong name.
    if (g_strcmp0(method, "ExecuteCallback") != 0 ||
        !g_variant_is_of_type(params, G_VARIANT_TYPE("(ass)"))) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
      return;
    }
    GVariantIter* items = nullptr;
    const gchar* cwd = nullptr;
    // "&s" borrows from params, while the array comes as a newly allocated iterator that iter
    // takes over.
    g_variant_get(params, "(as&s)", &items, &cwd);
    glib::VariantIter iter(items);
    std::vector<std::string> argv;
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter.get(), "&s", &arg)) argv.emplace_back(arg);
    // Copied now, because returning a value gives up the invocation and with it the params that
    // cwd points into.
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
  glib::Error error;
  // A connection of its own, so the name lives exactly as long as the guard.
  glib::Chars address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  glib::Object<GDBusConnection> conn(
      address ? g_dbus_connection_new_for_address_sync(
                    address.get(),
                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, error.out())
              : nullptr);
  if (!conn) {
    if (diagnostic) *diagnostic = error.message_or("no session bus");
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::NoBus));
  }
  // With this flag on, GLib would end the process when the bus connection closes.
  g_dbus_connection_set_exit_on_close(conn.get(), FALSE);
  auto impl = std::make_unique<Impl>();
  GDBusConnection* bus = conn.get();
  impl->conn = std::move(conn);
  impl->name = name;
  impl->on_second = std::move(on_second);
  impl->node.reset(g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  static const GDBusInterfaceVTable vtable = {&Impl::on_method, nullptr, nullptr, {}};
  // The object is there before the name, so a caller never finds the name without it.
  impl->registration = g_dbus_connection_register_object(
      bus, path.c_str(), impl->node->interfaces[0], &vtable, impl.get(), nullptr, error.out());
  if (!impl->registration) {
    impl.reset();
    if (diagnostic) *diagnostic = error.message_or("cannot register the object");
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::NoBus));
  }
  // With the do-not-queue flag the bus does not line us up behind a current owner, so losing is
  // final and leads to the hand-over.
  glib::Variant reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
  if (!reply) {
    if (diagnostic) *diagnostic = error.message_or("cannot request the bus name");
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::NoBus));
  }
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  reply.reset();

  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    auto guard = std::unique_ptr<SingleInstance>(new SingleInstance(Role::Primary));
    guard->impl_ = std::move(impl);
    return guard;
  }

  // Someone else owns it: hand over our arguments.
  g_dbus_connection_unregister_object(bus, impl->registration);
  // Keeps ~Impl from unregistering the same id again when impl goes out of scope.
  impl->registration = 0;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const auto& a : argv) {
    // D-Bus strings must be UTF-8.
    glib::Chars valid(g_utf8_make_valid(a.c_str(), static_cast<gssize>(a.size())));
    g_variant_builder_add(&args, "s", valid.get());
  }
  glib::Chars valid_cwd(g_utf8_make_valid(cwd.c_str(), static_cast<gssize>(cwd.size())));
  // Blocks for at most 5000 ms. The builder is consumed by g_variant_new, so it needs no clearing.
  reply.reset(g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), kInterface,
                                          "ExecuteCallback",
                                          g_variant_new("(ass)", &args, valid_cwd.get()), nullptr,
                                          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()));
  // A failed hand-over changes only the diagnostic: the role is Secondary all the same, as another
  // process owns the name.
  if (error && diagnostic) *diagnostic = error.get()->message;
  return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Secondary));
}

std::optional<std::string> SingleInstance::release() {
  // A second call ends here as well, because the first one leaves conn empty.
  if (role_ != Role::Primary || !impl_ || !impl_->conn) return std::nullopt;
  Impl& impl = *impl_;
  std::optional<std::string> failure;
  // Answered only once the bus has dropped the name: a claim made after it succeeds.
  glib::Error error;
  glib::Variant reply(g_dbus_connection_call_sync(
      impl.conn.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReleaseName", g_variant_new("(s)", impl.name.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
  if (!reply) failure = error.message_or("cannot release the bus name");
  // Withdrawn after the name, so a caller that still finds the name also finds the object.
  if (impl.registration) g_dbus_connection_unregister_object(impl.conn.get(), impl.registration);
  impl.registration = 0;
  g_dbus_connection_close_sync(impl.conn.get(), nullptr, nullptr);
  // The Impl stays: a call dispatched before the close may still reach it.
  impl.conn.reset();
  return failure;
}

SingleInstance::SingleInstance(Role r) : role_(r) {}
SingleInstance::~SingleInstance() = default;

}  // namespace tavrin
