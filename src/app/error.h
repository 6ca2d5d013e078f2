// The launcher's error: one French message per variant, returned as a value.
#pragma once

#include <optional>
#include <string>

#include "support/io_error.h"
#include "support/result.h"

namespace tavrin {

class Error {
 public:
  enum class Kind {
    NotSignedIn,
    NoQuickPlay,
    UnknownServer,
    LauncherOutdated,
    ManifestUnavailable,
    ManifestSignature,
    UnsupportedPlatform,
    InvalidVersion,
    NotAMod,
    NoUpdate,
    Corrupted,
    Spawn,
    Network,
    Json,
    Io,
  };

  static Error not_signed_in() { return Error(Kind::NotSignedIn); }
  static Error no_quick_play() { return Error(Kind::NoQuickPlay); }
  static Error unknown_server() { return Error(Kind::UnknownServer); }
  static Error launcher_outdated() { return Error(Kind::LauncherOutdated); }
  static Error manifest_unavailable() { return Error(Kind::ManifestUnavailable); }
  static Error manifest_signature() { return Error(Kind::ManifestSignature); }
  static Error unsupported_platform(std::string what) {
    return Error(Kind::UnsupportedPlatform, std::move(what));
  }
  static Error invalid_version(std::string what) {
    return Error(Kind::InvalidVersion, std::move(what));
  }
  static Error not_a_mod(std::string file_name) {
    return Error(Kind::NotAMod, std::move(file_name));
  }
  static Error no_update() { return Error(Kind::NoUpdate); }
  static Error corrupted(std::string what) { return Error(Kind::Corrupted, std::move(what)); }
  static Error spawn(IoError e) { return Error(Kind::Spawn, e.text()); }
  // The HTTP client's description of the failure.
  static Error network(std::string description) {
    return Error(Kind::Network, std::move(description));
  }
  // The JSON reader's message, position included.
  static Error json(std::string description) { return Error(Kind::Json, std::move(description)); }
  static Error io(IoError e) { return Error(Kind::Io, e.text()); }

  Kind kind() const { return kind_; }
  // The payload's display text (empty for variants without one).
  const std::string& payload() const { return payload_; }
  // The French message shown to the player.
  std::string message() const;
  // The underlying error's text for Network, Json and Io; nothing otherwise.
  std::optional<std::string> cause() const;
  // Variant name, with the payload in parentheses when there is one.
  std::string debug() const;

  bool operator==(const Error&) const = default;

 private:
  explicit Error(Kind k, std::string payload = {}) : kind_(k), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
};

// A failed command's rejection value: the message as a JSON string.
std::string error_text(const Error& e);

template <class T>
using Outcome = Result<T, Error>;

}  // namespace tavrin
