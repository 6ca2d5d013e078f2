// The launcher's secrets in the desktop keyring: one service name, one user name per entry.
//
// A secret under key K is written in chunks: entry "v2:K" holds the chunk count (one byte)
// and the first 2000 bytes, entries "v2:K#1" ... "v2:K#254" the following 2000-byte chunks.
// An older plain entry named K itself is still read when no chunked form exists, and is
// removed by any write or delete of K. Every call is synchronous and prints nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/auth_error.h"
#include "auth/session.h"
#include "support/keyring.h"

namespace tavrin {

inline constexpr std::size_t kSecretChunkBytes = 2000;
inline constexpr std::size_t kSecretMaxChunks = 255;
inline constexpr std::size_t kSecretMaxBytes = kSecretChunkBytes * kSecretMaxChunks;

// The single entries of the older one-account scheme, read once and removed.
inline constexpr const char* kLegacySessionEntry = "minecraft-session";
inline constexpr const char* kLegacyRefreshEntry = "microsoft-refresh-token";

// The entry for a user name under the launcher's service. The first call in the process
// connects to the Secret Service; when that fails, this call and every later one fail with
// the "not available" failure.
keyring::KResult<keyring::Entry> credential_entry(std::string_view user);

// Replaces the secret of `key`. A value over kSecretMaxBytes is refused before anything is
// touched. A failure midway leaves the chunks stored so far, which then read as none.
keyring::KResult<void> write_secret(std::string_view key, std::string_view value);
// The secret of `key`; none when absent or unusable (missing chunk, not UTF-8).
keyring::KResult<std::optional<std::string>> read_secret(std::string_view key);
// Removes every entry of `key`, the older plain one included; an absent key is no failure.
keyring::KResult<void> delete_secret(std::string_view key);
// Removes one plain entry; a missing one is no failure.
keyring::KResult<void> delete_plain_entry(std::string_view user);

// Account ids reach the keyring from the page: only the dashed 8-4-4-4-12 hexadecimal form
// is a key, so that no id can name another entry or another secret's chunks.
bool is_account_id(std::string_view uuid);
// "session:" + uuid and "refresh:" + uuid; none for an id that is not an account id.
std::optional<std::string> session_key(std::string_view uuid);
std::optional<std::string> refresh_key(std::string_view uuid);

// Writes the session record (profile without skin and capes) under "session:" + uuid.
keyring::KResult<void> save_session(const Session& session);
// A copy of `session` with the profile read from `reply`, saved before it is returned.
AuthResult<Session> refresh_session_profile(const Session& session, const nlohmann::json& reply);

}  // namespace tavrin
