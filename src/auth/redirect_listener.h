// The loopback listener that receives the browser's redirect at the end of the sign-in.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_error.h"
#include "support/io_error.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace tavrin {

// The fixed answers to the browser.
inline constexpr std::string_view kNotFoundReply =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kSignInSuccessText =
    "Connexion réussie. Tu peux fermer cet onglet et revenir sur le Tavrin Launcher.";
inline constexpr std::string_view kSignInFailureText =
    "La connexion a échoué. Reviens sur le Tavrin Launcher pour réessayer.";
// The status line, headers and one-line HTML page around `text`.
std::string page_reply(std::string_view text);

// The decoded value of the first pair of `query` (the text after '?', without fragment) whose
// decoded key is `key`; none when no pair has it. Decoding is form decoding with '+' as a
// blank, a stray '%' kept, and invalid UTF-8 replaced.
std::optional<std::string> query_param(std::string_view query, std::string_view key);
// The query of "http://localhost" followed by `target`: none when that is no valid URL, empty
// when it has no query.
std::optional<std::string> target_query(std::string_view target);
// The request target of what one read returned: the second word of the first line, none
// when there is none.
std::optional<std::string> request_target(std::string_view bytes);

// A TCP listener on 127.0.0.1 with a port of the system's choice; closed on destruction.
class RedirectListener {
 public:
  static Result<RedirectListener, IoError> open();

  int port() const { return port_; }
  int fd() const { return fd_.get(); }
  void close() { fd_.reset(); }

 private:
  RedirectListener(int fd, int port) : fd_(fd), port_(port) {}
  UniqueFd fd_;
  int port_ = 0;
};

// Serves connections one at a time until one carries the redirect: the authorization code,
// or Cancelled, Refused or InvalidRedirect; TimedOut once `deadline` has passed. Each
// connection gets one read of at most 8192 bytes within `read_limit`. The state is compared
// on error redirects too, so that no other local program can end the attempt with a text of
// its choosing.
AuthResult<std::string> wait_for_redirect(const RedirectListener& listener,
                                          std::string_view expected_state,
                                          std::chrono::steady_clock::time_point deadline,
                                          std::chrono::milliseconds read_limit);

}  // namespace tavrin
