// The web URL parser's host parsing (domains, IPv4 and IPv6 addresses, opaque hosts), apart
// from the state machine that calls it.
#pragma once

#include <string>
#include <string_view>

#include "support/text.h"
#include "support/web_url.h"

namespace tavrin::web_url {

// Characters here are ints so that the end of input (kEof) is one of them.
inline constexpr int kEof = -1;
inline bool is_digit(int c) { return c >= 0 && is_ascii_digit(static_cast<unsigned char>(c)); }

// The host parser: the text of a URL's host, `opaque` for a scheme that is not special.
Result<std::string, UrlError> host_parse(std::string_view input, bool opaque);

}  // namespace tavrin::web_url
