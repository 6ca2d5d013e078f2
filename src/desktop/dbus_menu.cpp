/*
 * Serves a flat menu over D-Bus through the com.canonical.dbusmenu interface. export_on registers
 * the object, after which GDBus hands method calls to on_menu_call and property reads to
 * on_menu_property, with the instance as user data. Entry ids are positions: 0 is the root and
 * menu_[0] has id 1. Replies are built as floating variants that the enclosing container or GDBus
 * takes over. Clicks are answered and flushed before on_item_ runs.
 */
#include "desktop/dbus_menu.h"

#include <gio/gio.h>

#include "support/glib_owned.h"

namespace tavrin {

namespace {

constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

// GDBus checks incoming arguments against these signatures before on_menu_call runs, so the format
// strings there can rely on the types. A changed signature needs the matching g_variant_get and
// reply changed with it.
constexpr char kIntrospection[] = R"xml(<node>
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

// Constant because the entries are set once, in the constructor; AboutToShow likewise reports that
// no update is needed.
constexpr guint32 kMenuRevision = 1;

// A menu entry may end the process ("Quitter"): its reply is written out first, or the
// panel's call would be left without an answer.
void answer_before_acting(GDBusConnection* connection) {
  // A reply is merely queued when it is returned; this call blocks until the queue has been
  // written.
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
}

}  // namespace

DBusMenu::DBusMenu(std::vector<Entry> menu, std::function<void(const std::string& id)> on_item)
    : menu_(std::move(menu)), on_item_(std::move(on_item)) {}

DBusMenu::~DBusMenu() {
  // The registration holds a bare pointer to this object, so it must end here. An id of 0 means
  // the export did not happen.
  if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
}

bool DBusMenu::export_on(GDBusConnection* bus, const char* path, GError** error) {
  info_.reset(g_dbus_node_info_new_for_xml(kIntrospection, error));
  if (!info_) return false;
  // Keeps a reference of its own, so the connection still exists when the destructor unregisters.
  bus_.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  // The empty setter slot matches the XML, where the properties are read-only.
  static const GDBusInterfaceVTable vtable = {
      &DBusMenu::on_menu_call, &DBusMenu::on_menu_property, nullptr, {}};
  // `this` is passed as plain user data, so the object must stay at its address while it is
  // exported.
  registration_ = g_dbus_connection_register_object(
      bus, path, g_dbus_node_info_lookup_interface(info_.get(), kMenuInterface), &vtable, this,
      nullptr, error);
  return registration_ != 0;
}

GVariant* DBusMenu::menu_property(const char* name) const {
  const std::string p = name;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  // A plain empty array would lack an element type; this one is typed as an array of strings.
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// The properties of one menu entry (0: the root), or null for an unknown id.
GVariant* DBusMenu::entry_properties(gint32 entry) const {
  // Ids above 0 are shifted by one: with two entries, 1 and 2 are valid, while 3 and -1 give null.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (entry == 0) {
    g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else if (entry > 0 && static_cast<std::size_t>(entry) <= menu_.size()) {
    const Entry& e = menu_[static_cast<std::size_t>(entry) - 1];
    g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(e.label.c_str()));
    g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
  } else {
    // The builder was not ended on this path, so its memory has to be released by hand.
    g_variant_builder_clear(&b);
    return nullptr;
  }
  return g_variant_builder_end(&b);
}

GVariant* DBusMenu::layout(gint32 parent, gint32 depth) const {
  // Checked before the children's builder is initialised, so the early return has nothing to
  // clear.
  GVariant* props = entry_properties(parent);
  if (!props) return nullptr;
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // With a single level of entries, a depth of 1 and the unlimited -1 give the same result; 0
  // leaves the children out. An entry below the root has an empty child list.
  if (parent == 0 && depth != 0) {
    for (std::size_t i = 0; i < menu_.size(); ++i) {
      const auto child = static_cast<gint32>(i + 1);
      GVariant* none = g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
      g_variant_builder_add(&children, "v",
                            g_variant_new("(i@a{sv}@av)", child, entry_properties(child), none));
    }
  }
  // Takes over `props` and ends the children's builder, so neither is freed here.
  return g_variant_new("(i@a{sv}av)", parent, props, &children);
}

void DBusMenu::menu_event(gint32 entry, const char* event) const {
  // Other events, such as hovering, and ids outside the menu are dropped silently, since the
  // caller already has its reply.
  if (std::string(event) != "clicked" || entry <= 0 ||
      static_cast<std::size_t>(entry) > menu_.size())
    return;
  if (on_item_) on_item_(menu_[static_cast<std::size_t>(entry) - 1].id);
}

// Each path answers the call once: returning a value or an error gives up the invocation, which
// must not be touched afterwards.
void DBusMenu::on_menu_call(GDBusConnection* connection, const char*, const char*, const char*,
                            const char* method, GVariant* params, GDBusMethodInvocation* call,
                            gpointer data) {
  auto* self = static_cast<DBusMenu*>(data);
  const std::string m = method;
  if (m == "GetLayout") {
    gint32 parent = 0, depth = 0;
    // The requested property names are skipped, so the reply carries the full set whatever was
    // asked for.
    g_variant_get(params, "(ii@as)", &parent, &depth, nullptr);
    GVariant* l = self->layout(parent, depth);
    if (!l)
      return g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "unknown menu entry %d", parent);
    return g_dbus_method_invocation_return_value(call,
                                                 g_variant_new("(u@(ia{sv}av))", kMenuRevision, l));
  }
  if (m == "GetGroupProperties") {
    GVariantIter* list = nullptr;
    g_variant_get(params, "(ai@as)", &list, nullptr);
    // The iterator was allocated by g_variant_get; the wrapper frees it on return.
    glib::VariantIter ids(list);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 entry = 0;
    // Unknown ids are left out rather than failing the call: asking for 1 and 9 in a menu of two
    // returns entry 1.
    while (g_variant_iter_next(ids.get(), "i", &entry))
      if (GVariant* props = self->entry_properties(entry))
        g_variant_builder_add(&b, "(i@a{sv})", entry, props);
    return g_dbus_method_invocation_return_value(call, g_variant_new("(a(ia{sv}))", &b));
  }
  if (m == "GetProperty") {
    gint32 entry = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &entry, &name);
    // The lookup does not take over a floating variant, so it is sunk into an owner first. An
    // unknown entry gives null here and ends in the same error as an unknown property.
    glib::Variant props = glib::sink(self->entry_properties(entry));
    glib::Variant value(props ? g_variant_lookup_value(props.get(), name, nullptr) : nullptr);
    props.reset();
    if (!value)
      return g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "no property %s", name);
    return g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value.get()));
  }
  if (m == "Event") {
    gint32 entry = 0;
    const char* event = nullptr;
    g_variant_get(params, "(i&s@vu)", &entry, &event, nullptr, nullptr);
    // `event` points into the parameters, which the invocation owns, and answering may free them,
    // so the text is copied before the reply.
    const std::string event_id = event;
    g_dbus_method_invocation_return_value(call, nullptr);
    answer_before_acting(connection);
    return self->menu_event(entry, event_id.c_str());
  }
  if (m == "EventGroup") {
    GVariantIter* list = nullptr;
    g_variant_get(params, "(a(isvu))", &list);
    // The whole batch is copied before the reply for the same reason; the clicks then run in the
    // order received.
    std::vector<std::pair<gint32, std::string>> clicked;
    gint32 entry = 0;
    const char* event = nullptr;
    for (glib::VariantIter events(list);
         g_variant_iter_next(events.get(), "(i&s@vu)", &entry, &event, nullptr, nullptr);)
      clicked.emplace_back(entry, event);
    // The error list is empty even when the batch names unknown ids.
    g_dbus_method_invocation_return_value(
        call, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    answer_before_acting(connection);
    for (const auto& [e, ev] : clicked) self->menu_event(e, ev.c_str());
    return;
  }
  if (m == "AboutToShow")
    return g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
  if (m == "AboutToShowGroup") {
    // Two separate arrays, because the reply takes over each floating value it is given.
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    GVariant* errors = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    return g_dbus_method_invocation_return_value(call, g_variant_new("(@ai@ai)", none, errors));
  }
  g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s",
                                        method);
}

GVariant* DBusMenu::on_menu_property(GDBusConnection*, const char*, const char*, const char*,
                                     const char* name, GError** error, gpointer data) {
  GVariant* v = static_cast<DBusMenu*>(data)->menu_property(name);
  // GDBus expects an error to be set whenever the getter returns null.
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "%s", name);
  return v;
}

}  // namespace tavrin
