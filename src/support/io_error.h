// An operating-system or plain I/O failure with the platform's display text.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace tavrin {

struct IoError {
  int code = 0;         // errno, or 0 for an error made from a message
  std::string message;  // used when code is 0

  static IoError from_errno(int e) { return IoError{e, {}}; }
  static IoError last() { return from_errno(errno); }
  static IoError from(const std::error_code& ec) { return from_errno(ec.value()); }
  static IoError msg(std::string m) { return IoError{0, std::move(m)}; }

  // "No such file or directory (os error 2)", or the message alone.
  std::string text() const;
  bool operator==(const IoError&) const = default;
};

}  // namespace tavrin
