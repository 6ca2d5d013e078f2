// UTF-8 helpers: lossy decoding and Unicode white space.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Each invalid sequence (a maximal ill-formed subpart) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool utf8_valid(std::string_view bytes);

// White space by the Unicode White_Space property. Invalid bytes count as non-space.
std::string_view trim_start_ws(std::string_view s);
std::string_view trim_end_ws(std::string_view s);
inline bool is_blank(std::string_view s) { return trim_start_ws(s).empty(); }

}  // namespace tavrin
