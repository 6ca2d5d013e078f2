// Window `main`: its frame-less borders, its size events and the window services.
#include <gdk/gdkx.h>

#include <nlohmann/json.hpp>

#include "shell/page_bridge.h"
#include "shell/shell.h"
#include "support/glib_owned.h"

namespace tavrin {

namespace {

// Width of the resize zone along each side, in the logical pixels of GTK's event coordinates.
constexpr int kResizeBorder = 6;

// Tells which border or corner a point of the widget lies on. In a widget 800 wide, x from 0 up to
// but not including 6 is the left border and x from 794 on is the right one. The returned edge
// means something only when `*found` is true: a point in the middle also falls through to EAST.
GdkWindowEdge edge_at(GtkWidget* widget, double x, double y, bool* found) {
  int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  *found = left || right || top || bottom;
  // Corners are tested before sides, since a corner point satisfies both of its sides.
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  return GDK_WINDOW_EDGE_EAST;
}

const char* cursor_for(GdkWindowEdge e) {
  switch (e) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    // Stands for the east edge, the only one of the eight without a case of its own.
    default:
      return "e-resize";
  }
}

// A current timestamp from the X server, for window managers that refuse focus to requests that
// look older than the user's last action. Elsewhere, or before the window is realized,
// GDK_CURRENT_TIME takes its place.
guint32 server_time(GtkWindow* window) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  if (w && GDK_IS_X11_WINDOW(w)) return gdk_x11_get_server_time(w);
  return GDK_CURRENT_TIME;
}

}  // namespace

// The view must exist already: it is connected to the handlers and placed in the window here. The
// window owns it from then on as its container, and destroying the window takes the view along.
void AppShell::create_window() {
  const WindowConfig& wc = config_.main_window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, wc.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(wc.width), static_cast<int>(wc.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(wc.min_width);
  hints.min_height = static_cast<int>(wc.min_height);
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, wc.resizable);
  gtk_window_set_decorated(window_, wc.decorations);
  if (wc.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  const auto icon = config_.assets->assets().icon_rgba;
  // 32 by 32 pixels of four bytes make 4096 bytes. Data of another size is ignored and the window
  // keeps its default icon, as the pixbuf below assumes exactly this layout.
  if (icon.size() == 32 * 32 * 4) {
    // The bytes are referenced, not copied, so the icon data must stay in place as long as the
    // pixbuf is in use.
    glib::Bytes bytes(g_bytes_new_static(icon.data(), icon.size()));
    glib::Object<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4));
    gtk_window_set_icon(window_, pixbuf.get());
  }
  // The borders are the page's outer pixels: the view sees the pointer there first.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&AppShell::on_button_press), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(&AppShell::on_motion), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&AppShell::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&AppShell::on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&AppShell::on_configure), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Shown even when the window starts hidden, so that showing the window later is enough to make
  // the page appear.
  gtk_widget_show(GTK_WIDGET(view_));
  if (wc.visible) gtk_widget_show(GTK_WIDGET(window_));
}

gboolean AppShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  // Returning TRUE stops GTK from destroying the window, so a close the handler accepts only hides
  // it and the page lives on. Without a handler, or when it returns false, destruction goes ahead.
  // The page's own close command also arrives here, through gtk_window_close.
  if (self->close_handler_ && self->close_handler_()) {
    gtk_widget_hide(GTK_WIDGET(self->window_));
    return TRUE;
  }
  return FALSE;
}

void AppShell::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  // Both pointers would dangle from here on. Work queued for the main thread tests window_ before
  // using it, so clearing it turns late requests into no-ops.
  self->window_ = nullptr;
  self->view_ = nullptr;
  // The last window is gone: the application ends.
  if (self->loop_running_ && !self->quit_requested_) {
    self->quit_requested_ = true;
    gtk_main_quit();
  }
}

gboolean AppShell::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  // Recorded before any early return, since a press the page receives may be followed by its
  // start_dragging command, which needs these values.
  self->press_button_ = event->button;
  self->press_x_ = event->x_root;
  self->press_y_ = event->y_root;
  self->press_time_ = event->time;
  if (event->type != GDK_BUTTON_PRESS || event->button != 1 || !self->window_ ||
      !gtk_window_get_resizable(self->window_) || gtk_window_is_maximized(self->window_))
    return FALSE;
  bool on_border = false;
  // The edge test uses coordinates relative to the widget, while the resize below needs positions
  // relative to the screen.
  GdkWindowEdge edge = edge_at(widget, event->x, event->y, &on_border);
  if (!on_border) return FALSE;
  gtk_window_begin_resize_drag(self->window_, edge, 1, static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  // TRUE keeps the press from the page, which would otherwise treat it as a click on whatever lies
  // under the border.
  return TRUE;
}

gboolean AppShell::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  // With the left button held a drag is under way, such as a text selection in the page, and it
  // must keep receiving motion even across a border.
  if (!self->window_ || !gtk_window_get_resizable(self->window_) ||
      gtk_window_is_maximized(self->window_) || (event->state & GDK_BUTTON1_MASK))
    return FALSE;
  bool on_border = false;
  GdkWindowEdge edge = edge_at(widget, event->x, event->y, &on_border);
  // Away from the borders the view handles the motion and chooses the cursor itself.
  if (!on_border) return FALSE;
  // The page does not see the pointer while it is over a resize border.
  glib::Object<GdkCursor> cursor(
      gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_for(edge)));
  gdk_window_set_cursor(event->window, cursor.get());
  return TRUE;
}

gboolean AppShell::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<AppShell*>(data);
  // Configure events also come when the window merely moves; comparing with the last size keeps
  // those from reaching the page as resizes.
  if (event->width != self->last_width_ || event->height != self->last_height_) {
    self->last_width_ = event->width;
    self->last_height_ = event->height;
    self->deliver(kResizedEvent,
                  nlohmann::json{{"width", event->width}, {"height", event->height}}.dump());
  }
  return FALSE;
}

// Acts at once instead of going through run_on_main, so it must be called on the GTK thread.
void AppShell::show_only() {
  if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

void AppShell::show_and_focus() {
  run_on_main([this] {
    // Tested inside the queued work, not before it, because the window may be destroyed in
    // between.
    if (!window_) return;
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    // Comes after the window is shown, when it has the GDK window that server_time asks for.
    gtk_window_present_with_time(window_, server_time(window_));
  });
}

void AppShell::hide() {
  run_on_main([this] {
    if (window_) gtk_widget_hide(GTK_WIDGET(window_));
  });
}

void AppShell::minimize() {
  run_on_main([this] {
    if (window_) gtk_window_iconify(window_);
  });
}

}  // namespace tavrin
