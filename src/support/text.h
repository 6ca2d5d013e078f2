// Small text helpers shared by every module.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Bytes read as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Length of the valid UTF-8 sequence at s[i], or 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);
// The bytes are strict UTF-8 throughout.
bool valid_utf8(std::string_view bytes);

}  // namespace tavrin
