// Thin wrapper over libsecret: entries of the freedesktop Secret Service addressed by a
// service name and a user name. Every call is synchronous and blocks until the service has
// answered. A missing entry is a failure kind of its own.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "support/result.h"

typedef struct _SecretService SecretService;

namespace tavrin::keyring {

struct KeyringError {
  enum class Kind {
    NoEntry,      // no item with that service and user name
    Unavailable,  // no Secret Service could be opened
    BadEncoding,  // a secret read as text is not UTF-8
    Invalid,      // the caller's request was refused before reaching the service
    Locked,       // the collection is locked and was not unlocked when asked
    Platform,     // any other failure reported by the service or the bus
  };
  Kind kind = Kind::Platform;
  std::string message;  // one line, never holding a secret

  static KeyringError no_entry();
  static KeyringError unavailable();
  static KeyringError bad_encoding();
  static KeyringError invalid(std::string why);
  static KeyringError locked();
  static KeyringError platform(std::string why);

  const std::string& text() const { return message; }
  bool is_no_entry() const { return kind == Kind::NoEntry; }
  bool operator==(const KeyringError&) const = default;
};

template <class T>
using KResult = Result<T, KeyringError>;

// The longest wait for the user to answer an unlock prompt.
inline constexpr std::chrono::seconds kUnlockWait{120};

// A connection to the Secret Service on the session bus, with an open session so that
// secrets travel encrypted. Copies share the connection.
//
// Items of a locked collection cannot be read, changed or deleted: before each operation the
// service is asked to unlock what the operation needs (it may prompt the user, for at most
// kUnlockWait), and what stays locked fails the operation with Locked. Without that, libsecret
// reads a locked item as absent and deletes nothing while reporting success.
class Service {
 public:
  // Connects; any failure (no bus, no service answering) is reported as the bus gave it.
  static KResult<Service> connect();

  Service(const Service& other);
  Service(Service&& other) noexcept;
  Service& operator=(Service other) noexcept;
  ~Service();

  // Creates the item, or replaces the secret of the item with the same attributes.
  KResult<void> store(std::string_view service, std::string_view user, std::string_view label,
                      std::string_view secret) const;
  // The secret's bytes; NoEntry when no item matches.
  KResult<std::string> lookup(std::string_view service, std::string_view user) const;
  // Deletes every matching item; NoEntry when none matched.
  KResult<void> clear(std::string_view service, std::string_view user) const;

 private:
  explicit Service(SecretService* handle) : handle_(handle) {}
  SecretService* handle_ = nullptr;
};

// One entry (service name, user name) on a service.
class Entry {
 public:
  Entry(Service service, std::string service_name, std::string user);

  const std::string& user() const { return user_; }
  // Item label shown by keyring managers: "keyring:{user}@{service}".
  std::string label() const;

  KResult<void> set_secret(std::string_view bytes) const;
  KResult<std::string> get_secret() const;
  // The secret decoded as UTF-8; BadEncoding when it is not.
  KResult<std::string> get_password() const;
  KResult<void> delete_credential() const;

 private:
  Service service_;
  std::string service_name_;
  std::string user_;
};

}  // namespace tavrin::keyring
