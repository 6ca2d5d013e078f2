// Sign-in failures: one French text per variant, which is all the player sees of them.
#pragma once

#include <cstdint>
#include <string>

#include "support/http.h"
#include "support/io_error.h"
#include "support/keyring.h"

namespace tavrin {

class AuthError {
 public:
  enum class Kind {
    Cancelled,
    TimedOut,
    InvalidRedirect,
    Refused,
    XboxDenied,
    NotAllowed,
    NoJavaEdition,
    TooManyRequests,
    StepFailed,
    Network,
    SecretStore,
    Internal,
  };

  static AuthError cancelled() { return AuthError(Kind::Cancelled); }
  static AuthError timed_out() { return AuthError(Kind::TimedOut); }
  static AuthError invalid_redirect() { return AuthError(Kind::InvalidRedirect); }
  // The identity platform's own error text.
  static AuthError refused(std::string text) { return AuthError(Kind::Refused, std::move(text)); }
  // The whole text chosen for the XSTS refusal.
  static AuthError xbox_denied(std::string text) {
    return AuthError(Kind::XboxDenied, std::move(text));
  }
  static AuthError not_allowed() { return AuthError(Kind::NotAllowed); }
  static AuthError no_java_edition() { return AuthError(Kind::NoJavaEdition); }
  static AuthError too_many_requests() { return AuthError(Kind::TooManyRequests); }
  static AuthError step_failed(std::string step, std::uint16_t status) {
    return AuthError(Kind::StepFailed, std::move(step), status);
  }
  static AuthError network(const http::HttpError& e) { return AuthError(Kind::Network, e.message); }
  static AuthError secret_store(const keyring::KeyringError& e) {
    return AuthError(Kind::SecretStore, e.text());
  }
  static AuthError internal(const IoError& e) { return AuthError(Kind::Internal, e.text()); }

  Kind kind() const { return kind_; }
  // Refused and XboxDenied: the text; StepFailed: the step name; Network, SecretStore and
  // Internal: the underlying description; empty otherwise.
  const std::string& detail() const { return detail_; }
  // StepFailed only.
  std::uint16_t status() const { return status_; }
  // The French text.
  std::string message() const;

  bool operator==(const AuthError&) const = default;

 private:
  explicit AuthError(Kind k, std::string detail = {}, std::uint16_t status = 0)
      : kind_(k), detail_(std::move(detail)), status_(status) {}
  Kind kind_;
  std::string detail_;
  std::uint16_t status_;
};

// The French text of the error.
std::string fmt_auth_error(const AuthError& e);
// A failed command's rejection value: the text as a JSON string.
std::string auth_error_text(const AuthError& e);

template <class T>
using AuthResult = Result<T, AuthError>;

}  // namespace tavrin
