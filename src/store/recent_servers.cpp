/*
 * Turns the game's quick-play file into at most one RecentServer, and maintains the stored list of
 * them. record_recent_server runs remember_server inside AppState::modify, where its bool result
 * decides whether launcher.json is written.
 */
#include "store/recent_servers.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include "support/file_io.h"
#include "support/json_fields.h"

namespace tavrin {

namespace {

constexpr std::size_t kMaxRecentServers = 16;

struct Entry {
  std::string type;
  std::string id;
  std::string name;
};

json::Status read_entry(json::Reader& r, Entry& e) {
  using json::Presence;
  static const std::vector<json::Field<Entry>> fields = {
      json::member("type", Presence::Required, &Entry::type),
      json::member("id", Presence::Required, &Entry::id),
      json::member("name", Presence::Required, &Entry::name),
  };
  return json::read_record(r, "Entry", fields, e);
}

json::Status read_entries(json::Reader& r, std::vector<Entry>& out) {
  return json::read_list(r, out, read_entry);
}

}  // namespace

std::optional<RecentServer> read_quick_play(const std::filesystem::path& path) {
  auto bytes = read_foreign_file(path, kQuickPlayFileBytes);
  if (!bytes) return std::nullopt;
  auto entries = json::read_document<std::vector<Entry>>(*bytes, read_entries);
  if (!entries || entries->empty()) return std::nullopt;
  Entry& first = entries->front();
  if (first.type != "multiplayer") return std::nullopt;
  return RecentServer{std::move(first.id), std::move(first.name)};
}

bool remember_server(Stored& stored, RecentServer server) {
  auto& list = stored.recent_servers;
  // The comparison includes the name, so a server already in front under a new name goes on and is
  // replaced.
  if (!list.empty() && list.front() == server) return false;
  // Older entries for the address go before the insertion, which keeps it unique: joining C with
  // A, B, C stored gives C, A, B.
  std::erase_if(list, [&](const RecentServer& s) { return s.address == server.address; });
  list.insert(list.begin(), std::move(server));
  // The newest is in front, so cutting the tail drops the oldest.
  if (list.size() > kMaxRecentServers) list.resize(kMaxRecentServers);
  return true;
}

void record_recent_server(AppState& state, RecentServer server) {
  // An unchanged list comes back as success without a save, so only a failed write reaches the
  // message below.
  auto saved =
      state.modify([&](Stored& stored) { return remember_server(stored, std::move(server)); });
  if (!saved) {
    const std::string line =
        "[store] serveur récent non enregistré : " + saved.error().text() + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace tavrin
