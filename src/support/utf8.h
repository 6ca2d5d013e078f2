// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <string_view>

namespace tavrin {

bool valid_utf8(std::string_view bytes);

}  // namespace tavrin
