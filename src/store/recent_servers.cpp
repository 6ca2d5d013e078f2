#include "store/recent_servers.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include "support/file_io.h"

namespace tavrin {

namespace {

constexpr std::size_t kMaxRecentServers = 16;

struct Entry {
  std::string type;
  std::string id;
  std::string name;
};

json::Status read_text(json::Reader& r, std::string& out) {
  auto s = r.string();
  if (!s) return fail(std::move(s).error());
  out = std::move(*s);
  return {};
}

json::Status read_entry(json::Reader& r, Entry& e) {
  using json::Presence;
  static const std::vector<json::Field<Entry>> fields = {
      {"type", Presence::Required, [](json::Reader& r, Entry& e) { return read_text(r, e.type); }},
      {"id", Presence::Required, [](json::Reader& r, Entry& e) { return read_text(r, e.id); }},
      {"name", Presence::Required, [](json::Reader& r, Entry& e) { return read_text(r, e.name); }},
  };
  return json::read_record(r, "Entry", fields, e);
}

json::Status read_entries(json::Reader& r, std::vector<Entry>& out) {
  TAVRIN_TRY(r.begin_array());
  for (;;) {
    auto more = r.next_element();
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    Entry e;
    TAVRIN_TRY(read_entry(r, e));
    out.push_back(std::move(e));
  }
  return r.end_array();
}

}  // namespace

std::optional<RecentServer> read_quick_play(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  auto entries = json::read_document<std::vector<Entry>>(*bytes, read_entries);
  if (!entries || entries->empty()) return std::nullopt;
  Entry& first = entries->front();
  if (first.type != "multiplayer") return std::nullopt;
  return RecentServer{std::move(first.id), std::move(first.name)};
}

bool remember_server(Stored& stored, RecentServer server) {
  auto& list = stored.recent_servers;
  if (!list.empty() && list.front() == server) return false;
  std::erase_if(list, [&](const RecentServer& s) { return s.address == server.address; });
  list.insert(list.begin(), std::move(server));
  if (list.size() > kMaxRecentServers) list.resize(kMaxRecentServers);
  return true;
}

void record_recent_server(AppState& state, RecentServer server) {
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
