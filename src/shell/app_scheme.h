// The application scheme: the embedded page served to the web view under tavrin://localhost.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "desktop/embedded_files.h"

namespace tavrin {

inline constexpr char kAppScheme[] = "tavrin";
inline constexpr char kAppOrigin[] = "tavrin://localhost";

// Whether `uri` is an address of the application's own page.
bool is_app_uri(const char* uri);
// The address of `path` (no leading slash) on the application's page.
std::string app_uri(const std::string& path);

// Answers one request of the scheme from the embedded files.
void serve_app_scheme(WebKitURISchemeRequest* request, const AssetTable& assets);

}  // namespace tavrin
