// Sign-in and account commands. Lock order: the Stored mutex is taken, used and released
// before CurrentSession is locked, and neither is held across the network or the keyring.
#include <cstdio>
#include <optional>
#include <string>

#include "auth/accounts.h"
#include "auth/browser_sign_in.h"
#include "auth/current_session.h"
#include "auth/endpoints.h"
#include "auth/ensure_session.h"
#include "auth/secret_store.h"
#include "commands/account_entry.h"
#include "commands/commands.h"
#include "store/accounts.h"
#include "store/app_state.h"

namespace tavrin {
namespace {

// The text goes to reject as it is, without the quoting that Rejection::text gives plain messages.
CommandReply reject_auth(const AuthError& e) { return CommandReply::reject(auth_error_text(e)); }

constexpr const char* kNoClientId =
    "La connexion Microsoft n'est pas configurée dans cette version du launcher : il lui manque "
    "l'identifiant d'application Microsoft. Installe la version officielle du Tavrin Launcher.";

}  // namespace

CommandReply cmd_login(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  // Without a real client id the identity platform refuses the sign-in page, and the wait for
  // a redirect that cannot come would last its whole deadline.
  if (!ctx.auth.endpoints.has_client_id()) {
    std::fprintf(stderr, "[auth] échec de la connexion : %s\n", kNoClientId);
    // Sent as a JSON string, while the log line above prints the plain text.
    return CommandReply::reject(Rejection::text(kNoClientId).json);
  }
  AuthResult<Session> signed_in = sign_in_with_browser(ctx.opener, ctx.auth);
  if (!signed_in) {
    std::fprintf(stderr, "[auth] échec de la connexion : %s\n",
                 signed_in.error().message().c_str());
    return reject_auth(signed_in.error());
  }
  Session& session = *signed_in;
  std::fprintf(stderr, "[auth] connecté : %s (%s)\n", session.profile.name.c_str(),
               session.profile.uuid.c_str());

  // Filled inside modify and compared after it returns, so the Stored lock is already released
  // when the current session is replaced.
  std::optional<std::string> active;
  auto saved = ctx.app_state.modify([&](Stored& stored) {
    upsert_account(stored, account_ref_of(session.profile));
    active = stored.active_account;
  });
  if (!saved) return save_failed(saved.error());
  // Built before the session is moved away below, which would leave its profile empty.
  std::string reply = serialize_profile(session.profile);
  // A further account signed in while another is active is only added to the list.
  if (active == session.profile.uuid) ctx.current_session.replace(std::move(session));
  return CommandReply::success(std::move(reply));
}

CommandReply cmd_restore_session(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  // Works on a snapshot, so no lock is held while ensure_session runs.
  const auto active = stored_snapshot(ctx.app_state).active_account;
  // With no active account recorded, the session can still come from the older storage form.
  auto outcome = active ? ensure_session(ctx.auth, *active) : migrate_legacy_session();
  if (!outcome) {
    std::fprintf(stderr, "[auth] échec de la reconnexion : %s\n",
                 outcome.error().message().c_str());
    return reject_auth(outcome.error());
  }
  // A success may hold no session. That is not an error: the log says "aucun compte" and the page
  // receives `null`.
  std::optional<Session>& session = *outcome;
  std::fprintf(stderr, "[auth] reconnexion : %s\n",
               session ? session->profile.name.c_str() : "aucun compte");
  std::optional<Profile> profile;
  // The profile is copied out for the reply because the session is moved later. The upsert
  // refreshes the stored name and skin address; without a session launcher.json is left unwritten.
  if (session) {
    profile = session->profile;
    auto saved = ctx.app_state.modify(
        [&](Stored& stored) { upsert_account(stored, account_ref_of(session->profile)); });
    if (!saved) return save_failed(saved.error());
  }
  // Also runs with an empty optional, which clears a session left from before.
  ctx.current_session.replace(std::move(session));
  return CommandReply::success(profile_or_null(profile));
}

CommandReply cmd_use_account(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(uuid, args.text("uuid"));
  // The session is obtained before active_account changes, so a failed reconnection does not leave
  // the launcher pointing at an account it cannot use.
  auto outcome = ensure_session(ctx.auth, uuid);
  if (!outcome) return reject_auth(outcome.error());
  // The outer result was the error; an empty inner one means that there is no usable session and
  // the player must sign in again.
  if (!*outcome) return reject_text("Ce compte doit se reconnecter.");
  Session session = std::move(**outcome);
  auto saved = ctx.app_state.modify([&](Stored& stored) { stored.active_account = uuid; });
  if (!saved) return save_failed(saved.error());
  std::string reply = serialize_profile(session.profile);
  ctx.current_session.replace(std::move(session));
  return CommandReply::success(std::move(reply));
}

CommandReply cmd_remove_account(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(uuid, args.text("uuid"));
  // An id that is not a dashed UUID names no secret; its entry is still removed below.
  for (const auto& key : {session_key(uuid), refresh_key(uuid)}) {
    if (!key) continue;
    // Secrets go before the list entry. If a deletion fails, the account is still listed and the
    // removal can be tried again.
    if (auto gone = delete_secret(*key); !gone)
      return reject_auth(AuthError::secret_store(gone.error()));
  }

  std::optional<std::string> next;
  auto saved = ctx.app_state.modify([&](Stored& stored) {
    // Erased before a successor is chosen, so front() below cannot be the account being removed.
    std::erase_if(stored.accounts, [&](const AccountRef& a) { return a.uuid == uuid; });
    // With accounts A, B, C and A active, removing A makes B active, while removing B leaves A
    // active. Removing the last one leaves no active account.
    if (stored.active_account == uuid)
      stored.active_account = stored.accounts.empty()
                                  ? std::nullopt
                                  : std::optional<std::string>(stored.accounts.front().uuid);
    next = stored.active_account;
  });
  if (!saved) return save_failed(saved.error());
  // No account remains, so the session in memory is dropped too and no reconnection is attempted.
  if (!next) {
    ctx.current_session.replace(std::nullopt);
    return CommandReply::success("null");
  }
  // Runs even when the removed account was not the active one, since the reply needs the active
  // profile. The removal is already saved by now, so a rejection here does not bring the entry
  // back.
  auto outcome = ensure_session(ctx.auth, *next);
  if (!outcome) return reject_auth(outcome.error());
  std::optional<Profile> profile;
  // Copied before the move below. An active account without a session leaves this empty: the reply
  // is `null`, yet the account stays active in launcher.json.
  if (*outcome) profile = (*outcome)->profile;
  ctx.current_session.replace(std::move(*outcome));
  return CommandReply::success(profile_or_null(profile));
}

}  // namespace tavrin
