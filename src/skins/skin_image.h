// What counts as a skin image, and the identifier a skin's bytes give it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "skins/skin_error.h"

namespace tavrin {

// A skin file is small: larger inputs are refused, and reads of outside data stop here.
inline constexpr std::size_t kMaxSkinBytes = 262'144;

// PNG signature, 64 pixels wide, 32 or 64 high, 24 to 262,144 bytes. Nothing else is looked
// at. InvalidSkin otherwise.
SkinResult<void> check_skin_image(std::string_view bytes);

// 16 lower-case hexadecimal digits: the first 8 bytes of the SHA-1 of the bytes.
std::string skin_id(std::string_view bytes);
// Exactly that form. Ids read back from the index become file names, so nothing else is
// ever joined to a path.
bool is_skin_id(std::string_view id);

}  // namespace tavrin
