/*
 * Turns a sign-in failure into its French text, either plain or as a JSON string.
 */
#include "auth/auth_error.h"

#include <nlohmann/json.hpp>

namespace tavrin {

std::string AuthError::message() const {
  // There is no default case, which lets compilers warn when a new kind has no text; the empty
  // return after the switch covers values outside the enum.
  switch (kind_) {
    case Kind::Cancelled:
      return "Connexion annulée.";
    case Kind::TimedOut:
      return "La connexion a expiré, réessaie.";
    case Kind::InvalidRedirect:
      return "Réponse de connexion invalide.";
    case Kind::Refused:
      return "Microsoft a refusé la connexion : " + detail_;
    case Kind::XboxDenied:
      // The detail is already a full sentence, so it gets no prefix.
      return detail_;
    case Kind::NotAllowed:
      return "Le launcher n'est pas autorisé par Mojang (login_with_xbox → 403).";
    case Kind::NoJavaEdition:
      return "Ce compte Microsoft ne possède pas Minecraft: Java Edition.";
    case Kind::TooManyRequests:
      return "Trop de connexions à Minecraft en peu de temps, réessaie dans quelques minutes.";
    case Kind::StepFailed:
      // Step "xsts" with status 401 gives "Échec à l'étape xsts (HTTP 401).".
      return "Échec à l'étape " + detail_ + " (HTTP " + std::to_string(status_) + ").";
    case Kind::Network:
      return "Erreur réseau : " + detail_;
    case Kind::SecretStore:
      return "Coffre du système indisponible : " + detail_;
    case Kind::Internal:
      return "Erreur interne : " + detail_;
  }
  return {};
}

std::string fmt_auth_error(const AuthError& e) { return e.message(); }

std::string auth_error_text(const AuthError& e) {
  // Compact output with accents left unescaped; invalid UTF-8 in a detail is replaced, where the
  // default handler would throw.
  return nlohmann::json(e.message()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavrin
