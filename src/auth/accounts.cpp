/*
 * Moves the session and refresh token of the old single-account entries to keys that belong to the
 * account. It reads the old session first, writes the refresh token and then the session under the
 * new scheme, and only then deletes the old entries.
 */
#include "auth/accounts.h"

#include "auth/secret_store.h"

namespace tavrin {

AuthResult<std::optional<Session>> migrate_legacy_session() {
  using Out = std::optional<Session>;
  auto store_error = [](const keyring::KeyringError& e) {
    return fail(AuthError::secret_store(e));
  };

  auto old_entry = credential_entry(kLegacySessionEntry);
  if (!old_entry) return store_error(old_entry.error());
  auto text = old_entry->get_password();
  if (!text) {
    // Having no old entry is the normal case once the move is done, so it is not an error.
    if (text.error().is_no_entry()) return Out();
    return store_error(text.error());
  }
  auto session = parse_session(*text);
  if (!session) return Out();

  auto refresh_entry = credential_entry(kLegacyRefreshEntry);
  if (!refresh_entry) return store_error(refresh_entry.error());
  // An old refresh token that cannot be read does not move: the session alone does, and both
  // old entries go.
  if (auto token = refresh_entry->get_password()) {
    // The key comes from the profile id, and a bad id stops the move before anything is written.
    auto key = refresh_key(session->profile.uuid);
    if (!key)
      return store_error(keyring::KeyringError::invalid("the profile id is not a dashed UUID"));
    if (auto written = write_secret(*key, *token); !written) return store_error(written.error());
  }
  if (auto saved = save_session(*session); !saved) return store_error(saved.error());
  // Deletion comes last, so a failed write above leaves both old entries in place for another
  // attempt.
  if (auto gone = delete_plain_entry(kLegacySessionEntry); !gone) return store_error(gone.error());
  if (auto gone = delete_plain_entry(kLegacyRefreshEntry); !gone) return store_error(gone.error());
  return Out(std::move(*session));
}

}  // namespace tavrin
