#include "game/mods/mod_file_name.h"

#include <string_view>

#include "support/text.h"

namespace tavrin {

std::optional<std::string> valid_mod_file_name(const std::string& name) {
  if (name.size() < 4 || name.size() > kMaxModFileNameBytes) return std::nullopt;
  const std::string_view ext = std::string_view(name).substr(name.size() - 4);
  constexpr std::string_view kJar = ".jar";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kJar[i]) return std::nullopt;
  }
  if (name.front() == '.') return std::nullopt;
  for (unsigned char c : name) {
    if (c == '/' || c == ':' || c == '\\') return std::nullopt;
    // A NUL would cut the name short at the C file API; other controls have no place in
    // a file name the page shows.
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  // The name is stored in launcher.json and sent to the page as JSON text.
  if (!valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace tavrin
