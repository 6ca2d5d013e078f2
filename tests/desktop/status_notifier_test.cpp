// The tray icon as a StatusNotifierItem, on a bus of the test's own with a panel's watcher,
// driven by a small D-Bus client as a panel would drive it.
#include "desktop/status_notifier.h"

#include <gio/gio.h>
#include <stdlib.h>

#include <future>

#include <gtest/gtest.h>

#include "fixtures/fake_sni_watcher.h"
#include "fixtures/private_bus.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a fresh fixture, so the counters and lists that the callbacks fill start empty. A
// test calls make_item(), starts the item, then plays the panel with call() and property(). Those
// calls keep running this thread's main context, so the item can answer while the test waits.
class StatusNotifierTest : public ::testing::Test {
 protected:
  StatusNotifierTest() : dir_(make_dir()), bus_(dir_) {}
  ~StatusNotifierTest() override {
    // The item goes before the connection it was built on, and the context is popped from this
    // thread before its last reference is dropped.
    item_.reset();
    if (connection_) g_object_unref(connection_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    fs::remove_all(dir_);
  }

  static fs::path make_dir() {
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/tavrin-sni.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    return tmpl;
  }

  // The item on its own connection; its calls are answered in this thread's context.
  StatusNotifierItem& make_item(std::span<const unsigned char> icon = {}) {
    // By now context_ is this thread's default, and GDBus delivers calls for objects exported from
    // here to that context. Called before the push, the item would be served by a context that
    // nothing in the fixture runs.
    connection_ = bus_.connect();
    StatusNotifierItem::Callbacks callbacks;
    callbacks.activate = [this] { ++activations_; };
    callbacks.context_menu = [this](int x, int y) { context_requests_.emplace_back(x, y); };
    callbacks.menu_item = [this](const std::string& id) { items_.push_back(id); };
    item_ = std::make_unique<StatusNotifierItem>(
        connection_, "main", "Tavrin Launcher",
        std::vector<StatusNotifierItem::MenuEntry>{{"open", "Ouvrir le Tavrin Launcher"},
                                                   {"quit", "Quitter"}},
        icon, callbacks);
    return *item_;
  }

  // A panel's call to the item, made from another thread while this one serves it.
  GVariant* call(const std::string& service, const char* path, const char* interface,
                 const char* method, GVariant* args) {
    // A new GVariant has a floating reference, which g_dbus_connection_call_sync would consume.
    // Sinking it first makes this function an owner, so args stays valid across both threads until
    // the unref below.
    g_variant_ref_sink(args);
    // The synchronous call blocks its thread until the reply comes. Made from this thread it would
    // wait for an item that can no longer run, and end only at the 30000 ms timeout. Capturing by
    // reference works because the function does not return before the future is ready.
    auto reply = std::async(std::launch::async, [&] {
      GDBusConnection* client = bus_.connect();
      GError* err = nullptr;
      GVariant* r =
          g_dbus_connection_call_sync(client, service.c_str(), path, interface, method, args,
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &err);
      if (err) {
        // A D-Bus error marks the test as failed and leaves r null, so callers check the result
        // before they read or unref it. A result that is not null belongs to the caller.
        ADD_FAILURE() << method << ": " << err->message;
        g_error_free(err);
      }
      g_object_unref(client);
      return r;
    });
    // The iteration must not block: the reply arrives in the other thread and does not wake this
    // context, so a blocking one could sleep on after the call is done.
    while (reply.wait_for(0s) != std::future_status::ready)
      g_main_context_iteration(context_, FALSE);
    g_variant_unref(args);
    return reply.get();
  }
  // Properties.Get wraps its answer as (v). The inner value is fetched with a reference of its
  // own, so it outlives the reply and the caller has to unref it. Null means the call failed,
  // which call() has already reported.
  GVariant* property(const std::string& service, const char* interface, const char* name) {
    GVariant* r = call(service, kStatusNotifierItemPath, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", interface, name));
    if (!r) return nullptr;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    return v;
  }
  // Lets the item's pending callbacks run.
  void settle() {
    // The iteration returns FALSE once nothing was ready to dispatch, which ends the loop without
    // waiting for later events.
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  // Members are built in this order: the bus needs the directory, and the context is pushed before
  // any test body can call make_item().
  fs::path dir_;
  test::PrivateBus bus_;
  GMainContext* context_ = [] {
    GMainContext* c = g_main_context_new();
    g_main_context_push_thread_default(c);
    return c;
  }();
  GDBusConnection* connection_ = nullptr;
  std::unique_ptr<StatusNotifierItem> item_;
  int activations_ = 0;
  std::vector<std::pair<int, int>> context_requests_;
  std::vector<std::string> items_;
};

TEST_F(StatusNotifierTest, ActivateShowsTheWindowAndTheMenuStaysOnTheContextRequest) {
  // The watcher has to be on the bus before start(), which reports a failure when there is none.
  test::FakeStatusNotifierWatcher watcher(bus_.address());
  auto& item = make_item();
  ASSERT_TRUE(StatusNotifierItem::watcher_present(connection_));
  ASSERT_EQ(item.start(), std::nullopt);
  auto service = watcher.wait_for_item();
  ASSERT_EQ(service, item.bus_name());

  GVariant* r = call(*service, kStatusNotifierItemPath, "org.kde.StatusNotifierItem", "Activate",
                     g_variant_new("(ii)", 10, 20));
  ASSERT_TRUE(r);
  g_variant_unref(r);
  settle();
  EXPECT_EQ(activations_, 1);
  EXPECT_TRUE(context_requests_.empty());
  EXPECT_TRUE(items_.empty());

  r = call(*service, kStatusNotifierItemPath, "org.kde.StatusNotifierItem", "ContextMenu",
           g_variant_new("(ii)", 5, 6));
  ASSERT_TRUE(r);
  g_variant_unref(r);
  settle();
  // Still 1 from the first call: a context request must not count as an activation too.
  EXPECT_EQ(activations_, 1);
  EXPECT_EQ(context_requests_, (std::vector<std::pair<int, int>>{{5, 6}}));

  // The icon says it is no menu by itself, and where its menu is.
  GVariant* is_menu = property(*service, "org.kde.StatusNotifierItem", "ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);
  GVariant* menu = property(*service, "org.kde.StatusNotifierItem", "Menu");
  ASSERT_TRUE(menu);
  EXPECT_STREQ(g_variant_get_string(menu, nullptr), kStatusNotifierMenuPath);
  g_variant_unref(menu);
}

TEST_F(StatusNotifierTest, TheMenuIsExportedForThePanelToShow) {
  test::FakeStatusNotifierWatcher watcher(bus_.address());
  ASSERT_EQ(make_item().start(), std::nullopt);
  auto service = watcher.wait_for_item();
  ASSERT_TRUE(service);

  // The arguments ask for the tree below id 0, with -1 for unlimited depth and an empty name list
  // for all properties. The @as slot takes a ready-made GVariant, here an empty string array.
  GVariant* r = call(*service, kStatusNotifierMenuPath, "com.canonical.dbusmenu", "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(r);
  guint32 revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(r, "(u@(ia{sv}av))", &revision, &layout);
  gint32 root = -1;
  GVariantIter* children = nullptr;
  // Passing nullptr skips the root's own properties. The av slot allocates an iterator, which is
  // freed after the loop.
  g_variant_get(layout, "(i@a{sv}av)", &root, nullptr, &children);
  EXPECT_EQ(root, 0);
  std::vector<std::pair<int, std::string>> entries;
  GVariant* child = nullptr;
  // g_variant_iter_next hands out a new reference on every round, so each child is released at the
  // end of the body.
  while (g_variant_iter_next(children, "v", &child)) {
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &props, nullptr);
    const char* label = nullptr;
    // With &s the label points into props, so it is copied into entries before props is released.
    // The ids follow the order given to make_item(): "open" is 1 and "quit" is 2, as 0 is the
    // root.
    if (g_variant_lookup(props, "label", "&s", &label)) entries.emplace_back(id, label);
    g_variant_unref(props);
    g_variant_unref(child);
  }
  g_variant_iter_free(children);
  g_variant_unref(layout);
  g_variant_unref(r);
  EXPECT_EQ(entries, (std::vector<std::pair<int, std::string>>{{1, "Ouvrir le Tavrin Launcher"},
                                                               {2, "Quitter"}}));

  // A click on an entry reaches the menu handler; other events and ids do nothing.
  for (auto [id, event] : std::vector<std::pair<int, const char*>>{
           {2, "clicked"}, {1, "hovered"}, {7, "clicked"}, {1, "clicked"}}) {
    r = call(*service, kStatusNotifierMenuPath, "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u));
    ASSERT_TRUE(r);
    g_variant_unref(r);
  }
  settle();
  EXPECT_EQ(items_, (std::vector<std::string>{"quit", "open"}));
  EXPECT_EQ(activations_, 0);
}

TEST_F(StatusNotifierTest, TheIconGoesOutAsArgbPixels) {
  std::vector<unsigned char> rgba(32 * 32 * 4, 0);
  // Four different values make any mix-up of the channels visible: R, G, B, A = 11, 22, 33, 44
  // must go out as A, R, G, B = 44, 11, 22, 33.
  rgba[0] = 0x11, rgba[1] = 0x22, rgba[2] = 0x33, rgba[3] = 0x44;  // the first pixel
  test::FakeStatusNotifierWatcher watcher(bus_.address());
  ASSERT_EQ(make_item(rgba).start(), std::nullopt);
  auto service = watcher.wait_for_item();
  ASSERT_TRUE(service);
  GVariant* pixmaps = property(*service, "org.kde.StatusNotifierItem", "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, &bytes);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  gsize n = 0;
  // The element size is 1, so n counts bytes: 32 * 32 * 4 = 4096. The pointer is borrowed from
  // bytes and is read before the unref below.
  const auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &n, 1));
  ASSERT_EQ(n, rgba.size());
  EXPECT_EQ((std::vector<unsigned char>(data, data + 4)),
            (std::vector<unsigned char>{0x44, 0x11, 0x22, 0x33}));
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);
}

TEST_F(StatusNotifierTest, WithoutAWatcherThereIsNoItem) {
  auto& item = make_item();
  EXPECT_FALSE(StatusNotifierItem::watcher_present(connection_));
  // start() returns an empty optional on success and a message on failure. Here the bus itself
  // works, so the message has to name the missing watcher service.
  auto failure = item.start();
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("StatusNotifierWatcher"), std::string::npos) << *failure;
}

}  // namespace
}  // namespace tavrin
