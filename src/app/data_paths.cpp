/*
 * Finds the user's home directory and joins fixed names onto it to form the launcher's paths, with
 * a failed lookup carried as an empty optional until data_paths_in turns it into an error.
 */
#include "app/data_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tavrin {

std::optional<std::filesystem::path> home_directory() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to suggest; the buffer then starts at 4096 bytes.
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  for (;;) {
    passwd pw{};
    passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
    // ERANGE means the entry did not fit, so the buffer doubles (4096, 8192, ...) until it reaches
    // 1 MiB; after that ERANGE ends in nullopt below.
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    // pw_dir points into buf, so the path must copy the text before buf is destroyed.
    return std::filesystem::path(found->pw_dir);
  }
}

Outcome<DataPaths> data_paths_in(const std::optional<std::filesystem::path>& home) {
  if (!home) return fail(Error::io(IoError::msg("unknown path")));
  DataPaths p;
  p.root = *home / ".tavrinlauncher";
  p.libraries = p.root / "libraries";
  p.assets = p.root / "assets";
  p.versions = p.root / "versions";
  p.runtimes = p.root / "runtimes";
  p.natives = p.root / "natives";
  p.logs = p.root / "logs";
  p.game_log = p.logs / "game-output.log";
  p.manifest = p.root / "manifest";
  p.game = p.root / "game";
  p.mods = p.game / "mods";
  p.personal_mods = p.root / "personal-mods";
  p.quick_play = p.root / "quick-play.json";
  return p;
}

Outcome<DataPaths> data_paths() { return data_paths_in(home_directory()); }

}  // namespace tavrin
