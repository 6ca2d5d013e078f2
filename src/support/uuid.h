// Random identifiers.
#pragma once

#include <string>

namespace tavrin {

// A version 4 UUID (RFC 4122 variant) from the system's random source, in the 36-character
// lower-case hyphenated form.
std::string uuid_v4();

}  // namespace tavrin
