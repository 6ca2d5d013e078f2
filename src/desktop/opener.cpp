#include "desktop/opener.h"

#include <glib.h>

#include "support/glib_owned.h"

namespace tavrin {

std::optional<std::string> DesktopOpener::open(const std::string& target) {
  // An argument that looks like an option would be read as one.
  if (target.empty() || target[0] == '-') return "invalid target: " + target;
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  glib::Error error;
  // Without DO_NOT_REAP_CHILD GLib double-forks: the handler is detached and never a zombie.
  gboolean ok = g_spawn_async(
      nullptr, argv, nullptr,
      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL),
      nullptr, nullptr, nullptr, error.out());
  if (ok) return std::nullopt;
  return error.message_or("cannot start xdg-open");
}

}  // namespace tavrin
