// The rule for the file name of a personal mod.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

inline constexpr std::size_t kMaxModFileNameBytes = 200;

// The name unchanged when acceptable: ends in ".jar" in any ASCII case, does not begin
// with ".", holds no "/", ":", "\" and no control character, is valid UTF-8 and at most
// 200 bytes long. Nothing otherwise.
std::optional<std::string> valid_mod_file_name(const std::string& name);

}  // namespace tavrin
