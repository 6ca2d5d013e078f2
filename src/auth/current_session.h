// The signed-in session of the active account, shared by the account commands, the skin
// change and the game launch. Empty at start.
#pragma once

#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "auth/session.h"
#include "support/result.h"

namespace tavrin {

class CurrentSession {
 public:
  CurrentSession() = default;
  CurrentSession(const CurrentSession&) = delete;
  CurrentSession& operator=(const CurrentSession&) = delete;

  // Runs `f(std::optional<Session>&)` with the session locked, for a caller that reads the
  // session and stores its successor under the same lock.
  template <class F>
  decltype(auto) with(F&& f) {
    Lock lock(mutex_);
    return std::forward<F>(f)(session_);
  }
  // Installs a result: the lock is held only while the value is replaced.
  void replace(std::optional<Session> session) {
    Lock lock(mutex_);
    session_ = std::move(session);
  }
  std::optional<Session> copy() const {
    Lock lock(mutex_);
    return session_;
  }

 private:
  class Lock {
   public:
    explicit Lock(std::mutex& m) : m_(m) {
      try {
        m_.lock();
      } catch (const std::system_error&) {
        fatal("session courante");
      }
    }
    ~Lock() { m_.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    std::mutex& m_;
  };

  mutable std::mutex mutex_;
  std::optional<Session> session_;
};

}  // namespace tavrin
