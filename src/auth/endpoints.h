// Where the sign-in talks to, and the limits it runs under. Production values come from the
// build settings; tests hand in loopback addresses and short limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/http.h"

namespace tavrin {

// The client id a build carries until the maker's own registration is set
// (TAVRIN_MICROSOFT_CLIENT_ID): no sign-in can work with it.
inline constexpr std::string_view kPlaceholderClientId = "00000000-0000-0000-0000-000000000000";

struct AuthEndpoints {
  // Base addresses (scheme, host and port, no trailing slash).
  std::string microsoft_login;     // + /consumers/oauth2/v2.0/{authorize,token}
  std::string xbox_user_auth;      // + /user/authenticate
  std::string xsts;                // + /xsts/authorize
  std::string minecraft_services;  // + /authentication/login_with_xbox, /minecraft/profile
  std::string client_id;           // the launcher's Microsoft application registration
  std::string textures_host;       // the only host a skin may be downloaded from
  // Protocol values sent inside the request bodies. They name the real services whatever
  // address the requests go to, so they are fixed here rather than derived from the bases.
  std::string xbox_site_name;           // SiteName of the user token request
  std::string xbox_relying_party;       // "http://" + the Xbox Live authentication host
  std::string minecraft_relying_party;  // "rp://" + the Minecraft services host + "/"
  std::string xbox_site_domain;         // named in the "no Xbox account" refusal

  // False while the client id is empty or the placeholder.
  bool has_client_id() const { return !client_id.empty() && client_id != kPlaceholderClientId; }

  std::string authorize_url() const { return microsoft_login + "/consumers/oauth2/v2.0/authorize"; }
  std::string token_url() const { return microsoft_login + "/consumers/oauth2/v2.0/token"; }
  std::string user_authenticate_url() const { return xbox_user_auth + "/user/authenticate"; }
  std::string xsts_authorize_url() const { return xsts + "/xsts/authorize"; }
  std::string login_with_xbox_url() const {
    return minecraft_services + "/authentication/login_with_xbox";
  }
  std::string profile_url() const { return minecraft_services + "/minecraft/profile"; }
};

// The host part of an absolute URL ("https://host:port/path" -> "host").
std::string url_host(std::string_view url);

// From the build settings.
AuthEndpoints production_endpoints();

// The current wall-clock time in whole seconds since the Unix epoch; 0 before the epoch.
std::uint64_t unix_now();

struct AuthOptions {
  AuthEndpoints endpoints = production_endpoints();
  // The wait for the browser's redirect, counted from the moment the browser was opened.
  std::chrono::milliseconds sign_in_deadline = std::chrono::seconds(300);
  // One read of one connection to the redirect listener.
  std::chrono::milliseconds connection_read_limit = std::chrono::seconds(5);
  // Seconds since the epoch, for token expiries.
  std::function<std::uint64_t()> now = unix_now;
  // Each request gets a fresh client with these options: no user agent, and the connect
  // timeout and low-speed abort so that no request of the sign-in can hang for ever.
  http::ClientOptions http;
};

// The production options, built once.
const AuthOptions& default_auth_options();

}  // namespace tavrin
