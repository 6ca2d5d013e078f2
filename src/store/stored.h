// The persisted launcher state: settings, accounts, onboarding, switched-off personal mods and
// recent servers. Plain values; copies are deep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_reader.h"

namespace tavrin {

struct Settings {
  bool start_with_system = false;
  bool keep_in_tray = true;
  bool auto_update = true;
  bool beta_channel = false;
  bool system_notifications = true;
  std::uint32_t scale = 100;
  std::string animations = "system";
  bool animated_skin = true;
  bool show_votes = true;
  bool memory_auto = true;
  std::uint32_t memory_gb = 4;
  bool fullscreen = false;
  std::string on_launch = "minimize";
  std::string java_args;
  bool discord_presence = true;
  bool crash_reports = false;
  // None means the catalogue's defaults, which differs from an empty list.
  std::optional<std::vector<std::string>> enabled_mods;
  bool operator==(const Settings&) const = default;
};

struct AccountRef {
  std::string uuid;
  std::string name;
  std::optional<std::string> skin_url;
  bool operator==(const AccountRef&) const = default;
};

struct RecentServer {
  std::string address;
  std::string name;
  bool operator==(const RecentServer&) const = default;
};

struct Stored {
  Settings settings;
  std::vector<AccountRef> accounts;
  std::optional<std::string> active_account;
  bool onboarded = false;
  std::vector<std::string> disabled_personal_mods;
  std::vector<RecentServer> recent_servers;  // newest first
  bool operator==(const Stored&) const = default;
};

inline Settings clone_settings(const Settings& s) { return s; }

// Strict readers: object form (exact keys, unknown ones skipped, a repeated one refused) or
// array form in field order; null only where the field is optional.
json::Status read_settings(json::Reader& r, Settings& out);
json::Status read_account_ref(json::Reader& r, AccountRef& out);
json::Status read_recent_server(json::Reader& r, RecentServer& out);
json::Status read_stored(json::Reader& r, Stored& out);
// A whole document: one record followed only by white space.
json::R<Stored> parse_stored(std::string_view doc);

// Every key in declared order, absent optionals as null.
nlohmann::ordered_json to_json(const Settings& s);
nlohmann::ordered_json to_json(const AccountRef& a);
nlohmann::ordered_json to_json(const RecentServer& s);
nlohmann::ordered_json to_json(const Stored& s);

// The file's form: two-space indentation, no final line feed.
std::string stored_pretty(const Stored& s);
// The form of `get_stored`'s reply.
std::string stored_compact(const Stored& s);

}  // namespace tavrin
