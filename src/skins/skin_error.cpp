/*
 * Turns a SkinError into its French text, and that text into a JSON string.
 */
#include "skins/skin_error.h"

#include <nlohmann/json.hpp>

namespace tavrin {

std::string SkinError::message() const {
  switch (kind_) {
    case Kind::InvalidSkin:
      return "Ce fichier n'est pas un skin Minecraft : il faut une image .png de 64×64 pixels.";
    case Kind::Rejected:
      return "Minecraft a refusé le skin (HTTP " + std::to_string(status_) + ").";
    case Kind::TooManyChanges:
      return "Trop de changements de skin en peu de temps, réessaie dans quelques minutes.";
    case Kind::Network:
      return "Erreur réseau : " + detail_;
    case Kind::Io:
      return "Erreur disque : " + detail_;
    case Kind::Auth:
      return auth_ ? auth_->message() : std::string();
  }
  // Reached only if kind_ holds none of the values listed above.
  return {};
}

std::string fmt_skin_error(const SkinError& e) { return e.message(); }

std::string skin_error_text(const SkinError& e) {
  // Invalid UTF-8 in a detail text is replaced, where the default handler would throw; accented
  // letters stay unescaped.
  return nlohmann::json(e.message()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavrin
