// Failures of the skin library and of skin changes: one French text per variant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auth/auth_error.h"
#include "support/http.h"
#include "support/io_error.h"

namespace tavrin {

class SkinError {
 public:
  enum class Kind { InvalidSkin, Rejected, TooManyChanges, Network, Io, Auth };

  static SkinError invalid_skin() { return SkinError(Kind::InvalidSkin); }
  static SkinError rejected(std::uint16_t status) {
    SkinError e(Kind::Rejected);
    e.status_ = status;
    return e;
  }
  static SkinError too_many_changes() { return SkinError(Kind::TooManyChanges); }
  static SkinError network(const http::HttpError& e) { return SkinError(Kind::Network, e.message); }
  static SkinError io(const IoError& e) { return SkinError(Kind::Io, e.text()); }
  static SkinError auth(AuthError e) {
    SkinError s(Kind::Auth);
    s.auth_ = std::move(e);
    return s;
  }

  Kind kind() const { return kind_; }
  // Network and Io: the underlying description; empty otherwise.
  const std::string& detail() const { return detail_; }
  // Rejected only.
  std::uint16_t status() const { return status_; }
  // Auth only.
  const std::optional<AuthError>& auth_error() const { return auth_; }
  // The French text.
  std::string message() const;

  bool operator==(const SkinError&) const = default;

 private:
  explicit SkinError(Kind k, std::string detail = {}) : kind_(k), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
  std::uint16_t status_ = 0;
  std::optional<AuthError> auth_;
};

// The French text of the error.
std::string fmt_skin_error(const SkinError& e);
// A failed command's rejection value: the text as a JSON string.
std::string skin_error_text(const SkinError& e);

template <class T>
using SkinResult = Result<T, SkinError>;

}  // namespace tavrin
