/*
 * Builds the texts of an error from a table with one row per kind: the player's message, the debug
 * form and the JSON rejection value. The kind picks the row, and the payload is placed between the
 * row's two text halves when the row says it has one. The rejection value is the player's message
 * again, encoded as a JSON string.
 */
#include "app/error.h"

#include <nlohmann/json.hpp>

#include "support/json_reader.h"

namespace tavrin {
namespace {

struct VariantText {
  const char* name;
  const char* before;  // text before the payload
  const char* after;   // text after the payload
  bool has_payload;
};

// Indexed by Error::Kind, in declared order.
constexpr VariantText kTexts[] = {
    {"NotSignedIn", "Aucun compte connecté.", "", false},
    {"NoQuickPlay", "Ce mode ne se rejoint pas directement : passe par le Lobby.", "", false},
    {"UnknownServer", "Ce serveur ne fait pas partie de ceux que tu as déjà rejoints.", "", false},
    {"LauncherOutdated", "Une mise à jour du Tavrin Launcher est nécessaire pour jouer.", "",
     false},
    {"ManifestUnavailable",
     "Impossible de récupérer la configuration du jeu. Vérifie ta connexion Internet.", "", false},
    {"ManifestSignature",
     "La configuration du jeu reçue n'est pas signée par Tavrin Games : elle a été refusée.", "",
     false},
    {"UnsupportedPlatform", "Système non pris en charge : ", ".", true},
    {"InvalidVersion", "Données de version invalides : ", ".", true},
    {"NotAMod", "« ", " » n'est pas un mod Minecraft (.jar).", true},
    {"NoUpdate", "Ce mod n'existe pas encore pour la version du serveur.", "", false},
    {"Corrupted", "Fichier corrompu après téléchargement : ", "", true},
    {"Spawn", "Java n'a pas pu démarrer : ", "", true},
    {"Network", "Erreur réseau : ", "", true},
    {"Json", "Fichier de version illisible : ", "", true},
    {"Io", "Erreur disque : ", "", true},
};

// The lookup is a plain unchecked index, so a new kind needs its row at the same position in the
// table; a row out of place would give the later kinds each other's messages.
const VariantText& texts(Error::Kind k) { return kTexts[static_cast<int>(k)]; }

}  // namespace

std::string Error::message() const {
  const auto& t = texts(kind_);
  if (!t.has_payload) return t.before;
  // For example, not_a_mod("a.zip") gives "« a.zip » n'est pas un mod Minecraft (.jar).".
  return std::string(t.before) + payload_ + t.after;
}

std::optional<std::string> Error::cause() const {
  // Spawn also carries an underlying error's text, but it counts as having no cause here.
  if (kind_ == Kind::Network || kind_ == Kind::Json || kind_ == Kind::Io) return payload_;
  return std::nullopt;
}

std::string Error::debug() const {
  const auto& t = texts(kind_);
  if (!t.has_payload) return t.name;
  // Encoding the payload as JSON adds the quotes and escapes line breaks, so corrupted("a.jar")
  // gives Corrupted("a.jar") on one line.
  return std::string(t.name) + "(" + json::dump_compact(nlohmann::json(payload_)) + ")";
}

// Payloads carry outside text (a server's reason phrase, a file name): invalid UTF-8 in it is
// replaced rather than thrown on.
std::string error_text(const Error& e) { return json::dump_compact(nlohmann::json(e.message())); }

}  // namespace tavrin
