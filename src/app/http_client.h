// The launcher's own HTTP client: default settings with the launcher's user agent.
#pragma once

#include <string>

#include "support/http.h"

namespace tavrin {

// "TavrinLauncher/0.3.0 (+<site address>)"
std::string launcher_user_agent();

// A new client per operation; no time limit beyond the client's defaults.
http::Client launcher_http_client();

}  // namespace tavrin
