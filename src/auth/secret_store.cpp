/*
 * Stores, reads and deletes secrets that are split over numbered keyring entries. The head entry
 * carries the chunk count, so reading and deleting start from it. write_secret, read_secret and
 * delete_secret hold one process-wide mutex while they touch the entries, and a write first
 * deletes the old ones. session_key and refresh_key build keys only for well-formed account ids,
 * and save_session and refresh_session_profile put session records on top of all this.
 */
#include "auth/secret_store.h"

#include <memory>
#include <mutex>
#include <utility>

#include "build_settings.h"
#include "support/text.h"

namespace tavrin {
namespace {

using keyring::Entry;
using keyring::KeyringError;
using keyring::KResult;

// Opened on first use and kept for the life of the process, failure included: a keyring
// that was not there at the first call is not looked for again.
const std::optional<keyring::Service>& process_service() {
  // Initialised once even under concurrent first calls, and never freed, so it stays usable while
  // static objects are destroyed at exit.
  static const auto* service = [] {
    auto connected = keyring::Service::connect();
    auto* s = new std::optional<keyring::Service>();
    if (connected) s->emplace(std::move(*connected));
    return s;
  }();
  return *service;
}

// A secret spans several entries and a rewrite deletes them before storing the new ones: two
// commands on one account (two refreshes, a skin change beside a switch) must not see each
// other's half-done work, nor mix their chunks.
std::mutex& secrets_mutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::string head_name(std::string_view key) { return "v2:" + std::string(key); }
std::string chunk_name(std::string_view key, std::size_t n) {
  return head_name(key) + "#" + std::to_string(n);
}

// The chunk count recorded in the head entry: 1 when the entry is missing or empty.
KResult<std::size_t> stored_chunk_count(const Entry& head) {
  auto bytes = head.get_secret();
  if (!bytes) {
    if (bytes.error().is_no_entry()) return std::size_t{1};
    return fail(std::move(bytes).error());
  }
  if (bytes->empty()) return std::size_t{1};
  // Through unsigned char first: where char is signed, a count of 200 would otherwise read as -56
  // and become a huge size.
  return static_cast<std::size_t>(static_cast<unsigned char>((*bytes)[0]));
}

KResult<void> delete_entry(std::string_view user) {
  auto entry = credential_entry(user);
  if (!entry) return fail(std::move(entry).error());
  auto gone = entry->delete_credential();
  if (!gone && !gone.error().is_no_entry()) return gone;
  return {};
}

KResult<void> store_entry(std::string_view user, std::string_view bytes) {
  auto entry = credential_entry(user);
  if (!entry) return fail(std::move(entry).error());
  return entry->set_secret(bytes);
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Every entry of `key`; the caller holds secrets_mutex().
KResult<void> delete_secret_unlocked(std::string_view key) {
  auto head = credential_entry(head_name(key));
  if (!head) return fail(std::move(head).error());
  // Must come before the head is deleted, as the count is stored in it.
  auto count = stored_chunk_count(*head);
  if (!count) return fail(std::move(count).error());
  auto gone = head->delete_credential();
  if (!gone && !gone.error().is_no_entry()) return gone;
  // A count of 3 removes #1 and #2; the first chunk went with the head.
  for (std::size_t n = 1; n < *count; ++n) TAVRIN_TRY(delete_entry(chunk_name(key, n)));
  // Without this, read_secret would find no head and fall back to an older plain value left under
  // the key.
  return delete_plain_entry(key);
}

}  // namespace

KResult<Entry> credential_entry(std::string_view user) {
  const auto& service = process_service();
  if (!service) return fail(KeyringError::unavailable());
  return Entry(*service, settings::kAppId, std::string(user));
}

// Takes no lock, because delete_secret_unlocked calls it with the mutex held and one thread cannot
// lock a std::mutex twice.
KResult<void> delete_plain_entry(std::string_view user) { return delete_entry(user); }

KResult<void> delete_secret(std::string_view key) {
  const std::lock_guard lock(secrets_mutex());
  return delete_secret_unlocked(key);
}

KResult<void> write_secret(std::string_view key, std::string_view value) {
  // Refused up front: the count is one byte, and the old value stays as it was.
  if (value.size() > kSecretMaxBytes)
    return fail(KeyringError::invalid("secret too long: " + std::to_string(value.size()) +
                                      " bytes, at most " + std::to_string(kSecretMaxBytes) +
                                      " can be stored"));
  const std::lock_guard lock(secrets_mutex());
  // A shorter value would otherwise leave chunks of the longer one behind.
  TAVRIN_TRY(delete_secret_unlocked(key));
  // Rounds up: 4500 bytes give 6499 / 2000 = 3 chunks, 2000 bytes give 1. An empty value still
  // gets a head, so it reads back as empty text rather than none.
  const std::size_t chunks =
      value.empty() ? 1 : (value.size() + kSecretChunkBytes - 1) / kSecretChunkBytes;
  std::string head(1, static_cast<char>(static_cast<unsigned char>(chunks)));
  head += value.substr(0, kSecretChunkBytes);
  TAVRIN_TRY(store_entry(head_name(key), head));
  // For 4500 bytes, #1 takes bytes 2000 to 3999 and #2 the last 500.
  for (std::size_t n = 1; n < chunks; ++n)
    TAVRIN_TRY(
        store_entry(chunk_name(key, n), value.substr(n * kSecretChunkBytes, kSecretChunkBytes)));
  return {};
}

KResult<std::optional<std::string>> read_secret(std::string_view key) {
  const std::lock_guard lock(secrets_mutex());
  auto head = credential_entry(head_name(key));
  if (!head) return fail(std::move(head).error());
  auto first = head->get_secret();
  if (!first) {
    // Only a missing head leads to the plain entry; other errors are passed on, so a keyring
    // failure is not taken for an absent secret.
    if (!first.error().is_no_entry()) return fail(std::move(first).error());
    auto plain = credential_entry(key);
    if (!plain) return fail(std::move(plain).error());
    auto text = plain->get_password();
    if (text) return std::optional<std::string>(std::move(*text));
    if (text.error().is_no_entry()) return std::optional<std::string>();
    return fail(std::move(text).error());
  }
  if (first->empty()) return std::optional<std::string>();
  const std::size_t count = static_cast<unsigned char>((*first)[0]);
  std::string value = first->substr(1);
  for (std::size_t n = 1; n < count; ++n) {
    auto chunk = credential_entry(chunk_name(key, n));
    if (!chunk) return fail(std::move(chunk).error());
    auto bytes = chunk->get_secret();
    if (!bytes) {
      if (bytes.error().is_no_entry()) return std::optional<std::string>();
      return fail(std::move(bytes).error());
    }
    value += *bytes;
  }
  // Checked on the joined value, since a chunk border can fall inside a multi-byte character.
  if (!valid_utf8(value)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(value));
}

bool is_account_id(std::string_view uuid) {
  if (uuid.size() != 36) return false;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at these offsets.
    const bool dash_here = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_here ? uuid[i] != '-' : !is_hex(uuid[i])) return false;
  }
  return true;
}

std::optional<std::string> session_key(std::string_view uuid) {
  if (!is_account_id(uuid)) return std::nullopt;
  return "session:" + std::string(uuid);
}

std::optional<std::string> refresh_key(std::string_view uuid) {
  if (!is_account_id(uuid)) return std::nullopt;
  return "refresh:" + std::string(uuid);
}

KResult<void> save_session(const Session& session) {
  auto key = session_key(session.profile.uuid);
  if (!key) return fail(KeyringError::invalid("the profile id is not a dashed UUID"));
  return write_secret(*key, session_record(session));
}

AuthResult<Session> refresh_session_profile(const Session& session, const nlohmann::json& reply) {
  auto profile = profile_from_json(reply);
  if (!profile) return fail(std::move(profile).error());
  // Token and expiry are carried over, so a new profile does not lengthen the session. The
  // returned copy keeps skin and capes, though the saved record omits them.
  Session fresh{std::move(*profile), session.minecraft_token, session.expires_at};
  auto saved = save_session(fresh);
  if (!saved) return fail(AuthError::secret_store(saved.error()));
  return fresh;
}

}  // namespace tavrin
