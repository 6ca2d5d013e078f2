/*
 * Fixes the sentences a player sees when signing in fails, and the JSON string that carries them
 * to the interface. Each error is built directly and rendered; no sign-in takes place.
 */
#include "auth/auth_error.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(AuthError, EveryTextByteForByte) {
  struct Case {
    AuthError e;
    const char* text;
  };
  // Details are added without any check: refused("") ends right after the colon, and xbox_denied
  // shows its text with no prefix. A step can fail with HTTP 200, so the status is printed as
  // given, up to 65535. The network case prints just the message of the HttpError.
  const Case cases[] = {
      {AuthError::cancelled(), "Connexion annulée."},
      {AuthError::timed_out(), "La connexion a expiré, réessaie."},
      {AuthError::invalid_redirect(), "Réponse de connexion invalide."},
      {AuthError::refused("AADSTS70000: invalid_grant"),
       "Microsoft a refusé la connexion : AADSTS70000: invalid_grant"},
      {AuthError::refused(""), "Microsoft a refusé la connexion : "},
      {AuthError::xbox_denied("Ce compte n'a pas de profil Xbox."),
       "Ce compte n'a pas de profil Xbox."},
      {AuthError::not_allowed(),
       "Le launcher n'est pas autorisé par Mojang (login_with_xbox → 403)."},
      {AuthError::no_java_edition(), "Ce compte Microsoft ne possède pas Minecraft: Java Edition."},
      {AuthError::too_many_requests(),
       "Trop de connexions à Minecraft en peu de temps, réessaie dans quelques minutes."},
      {AuthError::step_failed("profil Minecraft", 200),
       "Échec à l'étape profil Minecraft (HTTP 200)."},
      {AuthError::step_failed("XSTS", 500), "Échec à l'étape XSTS (HTTP 500)."},
      {AuthError::step_failed("Xbox Live", 65535), "Échec à l'étape Xbox Live (HTTP 65535)."},
      {AuthError::network(http::HttpError{"Couldn't connect to server", 0, false, {}}),
       "Erreur réseau : Couldn't connect to server"},
      {AuthError::secret_store(keyring::KeyringError::platform("Cannot create an item")),
       "Coffre du système indisponible : Cannot create an item"},
      {AuthError::internal(IoError::from_errno(98)),
       "Erreur interne : Address already in use (os error 98)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.message(), c.text);
    // Both ways of rendering must agree, so a change to one has to be made in the other.
    EXPECT_EQ(fmt_auth_error(c.e), c.text);
  }
}

// Quotes inside a refusal are escaped, so a "b" travels as a \"b\" and the reply stays one valid
// JSON string.
TEST(AuthError, RejectionIsTheTextAsAJsonString) {
  EXPECT_EQ(auth_error_text(AuthError::cancelled()), "\"Connexion annulée.\"");
  EXPECT_EQ(auth_error_text(AuthError::refused("a \"b\"")),
            "\"Microsoft a refusé la connexion : a \\\"b\\\"\"");
}

}  // namespace
}  // namespace tavrin
