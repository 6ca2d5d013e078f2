#include "store/stored.h"

#include <functional>

#include "support/json_fields.h"

namespace tavrin {

namespace {

using json::Presence;
using json::Reader;
using json::Status;
using Value = nlohmann::ordered_json;

// One field of a record: the reading and the writing side share the name and the order.
template <class T>
struct RecordField {
  const char* name;
  Presence presence;
  std::function<Status(Reader&, T&)> read;
  std::function<Value(const T&)> write;
};

template <class T>
using Table = std::vector<RecordField<T>>;

// Value codecs, declared up front so that the list templates below see the record ones.
Status read_value(Reader& r, bool& out);
Status read_value(Reader& r, std::uint32_t& out);
Status read_value(Reader& r, std::string& out);
Status read_value(Reader& r, std::optional<std::string>& out);
Status read_value(Reader& r, std::optional<std::vector<std::string>>& out);
Status read_value(Reader& r, Settings& out) { return read_settings(r, out); }
Status read_value(Reader& r, AccountRef& out) { return read_account_ref(r, out); }
Status read_value(Reader& r, RecentServer& out) { return read_recent_server(r, out); }

template <class T>
Status read_value(Reader& r, std::vector<T>& out) {
  return json::read_list(r, out, [](Reader& in, T& item) { return read_value(in, item); });
}

Status read_value(Reader& r, bool& out) { return json::read_bool(r, out); }

Status read_value(Reader& r, std::uint32_t& out) {
  auto v = r.u32();
  if (!v) return fail(std::move(v).error());
  out = *v;
  return {};
}

Status read_value(Reader& r, std::string& out) { return json::read_text(r, out); }

Status read_value(Reader& r, std::optional<std::string>& out) {
  return json::read_optional_string(r, out);
}

Status read_value(Reader& r, std::optional<std::vector<std::string>>& out) {
  return json::read_opt<std::vector<std::string>, json::read_string_list>(r, out);
}

Value write_value(bool v) { return v; }
Value write_value(std::uint32_t v) { return v; }
Value write_value(const std::string& v) { return v; }
template <class T>
Value write_value(const std::optional<T>& v);
template <class T>
Value write_value(const std::vector<T>& v);
Value write_value(const Settings& v) { return to_json(v); }
Value write_value(const AccountRef& v) { return to_json(v); }
Value write_value(const RecentServer& v) { return to_json(v); }

template <class T>
Value write_value(const std::vector<T>& v) {
  Value out = Value::array();
  for (const auto& item : v) out.push_back(write_value(item));
  return out;
}

template <class T>
Value write_value(const std::optional<T>& v) {
  return v ? write_value(*v) : Value(nullptr);
}

template <class T, class M>
RecordField<T> member(const char* name, Presence presence, M T::*m) {
  return {name, presence, [m](Reader& r, T& t) { return read_value(r, t.*m); },
          [m](const T& t) { return write_value(t.*m); }};
}

template <class T>
std::vector<json::Field<T>> reading_fields(const Table<T>& table) {
  std::vector<json::Field<T>> out;
  for (const auto& f : table) out.push_back({f.name, f.presence, f.read});
  return out;
}

template <class T>
Value write_record(const Table<T>& table, const T& t) {
  Value out = Value::object();
  for (const auto& f : table) out[f.name] = f.write(t);
  return out;
}

const Table<Settings>& settings_table() {
  using S = Settings;
  constexpr auto D = Presence::Defaulted;
  static const Table<S> t = {
      member("startWithSystem", D, &S::start_with_system),
      member("keepInTray", D, &S::keep_in_tray),
      member("autoUpdate", D, &S::auto_update),
      member("betaChannel", D, &S::beta_channel),
      member("systemNotifications", D, &S::system_notifications),
      member("scale", D, &S::scale),
      member("animations", D, &S::animations),
      member("animatedSkin", D, &S::animated_skin),
      member("showVotes", D, &S::show_votes),
      member("memoryAuto", D, &S::memory_auto),
      member("memoryGb", D, &S::memory_gb),
      member("fullscreen", D, &S::fullscreen),
      member("onLaunch", D, &S::on_launch),
      member("javaArgs", D, &S::java_args),
      member("discordPresence", D, &S::discord_presence),
      member("crashReports", D, &S::crash_reports),
      member("enabledMods", D, &S::enabled_mods),
  };
  return t;
}

const Table<AccountRef>& account_table() {
  static const Table<AccountRef> t = {
      member("uuid", Presence::Required, &AccountRef::uuid),
      member("name", Presence::Required, &AccountRef::name),
      member("skinUrl", Presence::Optional, &AccountRef::skin_url),
  };
  return t;
}

const Table<RecentServer>& recent_server_table() {
  static const Table<RecentServer> t = {
      member("address", Presence::Required, &RecentServer::address),
      member("name", Presence::Required, &RecentServer::name),
  };
  return t;
}

const Table<Stored>& stored_table() {
  using S = Stored;
  constexpr auto D = Presence::Defaulted;
  static const Table<S> t = {
      member("settings", D, &S::settings),
      member("accounts", D, &S::accounts),
      member("activeAccount", D, &S::active_account),
      member("onboarded", D, &S::onboarded),
      member("disabledPersonalMods", D, &S::disabled_personal_mods),
      member("recentServers", D, &S::recent_servers),
  };
  return t;
}

// A record read over a default value, so that missing fields keep their defaults.
template <class T>
Status read_with(Reader& r, std::string_view name, const Table<T>& table, T& out) {
  static const std::vector<json::Field<T>> fields = reading_fields(table);
  out = T{};
  return json::read_record(r, name, fields, out);
}

}  // namespace

Status read_settings(Reader& r, Settings& out) {
  return read_with(r, "Settings", settings_table(), out);
}
Status read_account_ref(Reader& r, AccountRef& out) {
  return read_with(r, "AccountRef", account_table(), out);
}
Status read_recent_server(Reader& r, RecentServer& out) {
  return read_with(r, "RecentServer", recent_server_table(), out);
}
Status read_stored(Reader& r, Stored& out) { return read_with(r, "Stored", stored_table(), out); }

json::R<Stored> parse_stored(std::string_view doc) {
  return json::read_document<Stored>(doc, read_stored);
}

Value to_json(const Settings& s) { return write_record(settings_table(), s); }
Value to_json(const AccountRef& a) { return write_record(account_table(), a); }
Value to_json(const RecentServer& s) { return write_record(recent_server_table(), s); }
Value to_json(const Stored& s) { return write_record(stored_table(), s); }

std::string stored_pretty(const Stored& s) { return json::dump_pretty(to_json(s)); }
std::string stored_compact(const Stored& s) { return json::dump_compact(to_json(s)); }

}  // namespace tavrin
