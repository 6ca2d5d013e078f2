// The scripts the web view runs before the page: the command call carrying the invoke key,
// the event entry point and the opener's link handling.
#pragma once

#include <string>

namespace tavrin {

// The script with the key filled in. The key must be a Z85 text (no quote or backslash).
std::string bridge_init_script(const std::string& invoke_key);

}  // namespace tavrin
