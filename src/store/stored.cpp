/*
 * Maps the persisted structs to and from JSON through one table per struct. Each table pairs a
 * JSON key with a member pointer and serves both the reader and the writer, so the two directions
 * cannot drift apart. The table for Stored nests the codecs of the others, and the public
 * functions are thin calls into these tables.
 */
#include "store/stored.h"

#include "support/json_fields.h"

namespace tavrin {

namespace {

using json::member;
using json::Presence;
using json::Reader;
using json::Record;
using json::Status;
using Value = nlohmann::ordered_json;

// The keys are the file's format. Renaming one, say "memoryGb", turns the old key into an unknown
// one that is skipped, and the next save then drops the user's value.
const Record<Settings>& settings_record() {
  using S = Settings;
  constexpr auto D = Presence::Defaulted;
  // A function-local static is built once, on first use, and its initialisation is thread-safe.
  // The order of the members is both the order of keys written and the order of the array form, so
  // a new member in the middle shifts the positions after it.
  static const Record<S> r{"Settings",
                           {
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
                           }};
  return r;
}

// An account without a uuid or name fails the parse of the whole document, and load_store then
// sets the file aside. A new Required member would do that to every file already holding accounts.
const Record<AccountRef>& account_record() {
  static const Record<AccountRef> r{
      "AccountRef",
      {
          member("uuid", Presence::Required, &AccountRef::uuid),
          member("name", Presence::Required, &AccountRef::name),
          member("skinUrl", Presence::Optional, &AccountRef::skin_url),
      }};
  return r;
}

// Both members are Required, so an incomplete server has the same effect as an incomplete account.
const Record<RecentServer>& recent_server_record() {
  static const Record<RecentServer> r{
      "RecentServer",
      {
          member("address", Presence::Required, &RecentServer::address),
          member("name", Presence::Required, &RecentServer::name),
      }};
  return r;
}

// Calling the other record functions while this table is being built ensures that their tables
// exist first, whatever the caller used before.
const Record<Stored>& stored_record() {
  using S = Stored;
  constexpr auto D = Presence::Defaulted;
  static const Record<S> r{
      "Stored",
      {
          member("settings", D, &S::settings, settings_record().codec()),
          member("accounts", D, &S::accounts, json::list_of(account_record().codec())),
          member("activeAccount", D, &S::active_account),
          member("onboarded", D, &S::onboarded),
          member("disabledPersonalMods", D, &S::disabled_personal_mods),
          member("recentServers", D, &S::recent_servers,
                 json::list_of(recent_server_record().codec())),
      }};
  return r;
}

}  // namespace

Status read_settings(Reader& r, Settings& out) { return settings_record().read(r, out); }
Status read_account_ref(Reader& r, AccountRef& out) { return account_record().read(r, out); }
Status read_recent_server(Reader& r, RecentServer& out) {
  return recent_server_record().read(r, out);
}
Status read_stored(Reader& r, Stored& out) { return stored_record().read(r, out); }

// Fails on the first problem and returns no partial record, so load_store has either a complete
// Stored or an error.
json::R<Stored> parse_stored(std::string_view doc) {
  return json::read_document<Stored>(doc, read_stored);
}

Value to_json(const Settings& s) { return settings_record().write(s); }
Value to_json(const AccountRef& a) { return account_record().write(a); }
Value to_json(const RecentServer& s) { return recent_server_record().write(s); }
Value to_json(const Stored& s) { return stored_record().write(s); }

// Both texts come from the same to_json value and differ only in layout, so a new member appears
// in the file and in the reply together.
std::string stored_pretty(const Stored& s) { return json::dump_pretty(to_json(s)); }
std::string stored_compact(const Stored& s) { return json::dump_compact(to_json(s)); }

}  // namespace tavrin
