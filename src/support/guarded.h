// A value behind its own mutex, reached only while the lock is held.
#pragma once

#include <mutex>
#include <system_error>
#include <utility>

#include "support/result.h"

namespace tavrin {

template <class T>
class Guarded {
 public:
  // `what` names the value in the message of a lock that cannot be taken.
  explicit Guarded(const char* what, T value = T{}) : what_(what), value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs `f(T&)` with the value locked and returns its result, for a caller that reads the
  // value and stores its successor under the same lock.
  template <class F>
  decltype(auto) with(F&& f) {
    Lock lock(*this);
    return std::forward<F>(f)(value_);
  }
  // Installs a new value: the lock is held only while the value is replaced.
  void replace(T value) {
    Lock lock(*this);
    value_ = std::move(value);
  }
  // An independent copy of the value.
  T copy() const {
    Lock lock(*this);
    return value_;
  }

 private:
  // A lock that cannot be taken is an internal fault, not something to recover from.
  class Lock {
   public:
    explicit Lock(const Guarded& g) : m_(g.mutex_) {
      try {
        m_.lock();
      } catch (const std::system_error&) {
        fatal(g.what_);
      }
    }
    ~Lock() { m_.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    std::mutex& m_;
  };

  const char* what_;
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace tavrin
