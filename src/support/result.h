// A value or an error, returned instead of thrown.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavrin {

// Marks a value as an error, so that `return fail(e)` picks a Result's error constructor even when
// T and E are the same type.
template <class E>
struct Unexpected {
  E error;
};
// The decayed type makes the Unexpected own its error: an lvalue is copied in, an rvalue moved in,
// and no reference is kept.
template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}

// Fatal internal failure: message on standard error and abort, no unwinding.
[[noreturn]] inline void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}

// Index 0 of the variant holds the value and index 1 the error; access goes by index because T and
// E may be the same type.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // Lets a return statement convert in one step, such as a string literal into a Result of
  // std::string, which would otherwise need two user-defined conversions in a row. Result itself
  // is excluded so that copies and moves keep their own constructors.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U, T> &&
                                              !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  template <class G>
  Result(Unexpected<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return check(), std::get<0>(v_); }
  const T& value() const& { return check(), std::get<0>(v_); }
  T&& value() && { return check(), std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // Only for a failed Result: when a value is held, std::get throws std::bad_variant_access.
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  void check() const {
    if (!ok()) fatal("Result: value taken from an error");
  }
  std::variant<T, E> v_;
};

// With no value to store, an empty optional means success, so `return {};` reports it. Call
// error() only after ok() has returned false.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Unexpected<G> e) : err_(E(std::move(e.error))) {}
  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const {
    if (err_) fatal("Result: value taken from an error");
  }
  E& error() & { return *err_; }
  const E& error() const& { return *err_; }
  E&& error() && { return std::move(*err_); }

 private:
  std::optional<E> err_;
};

}  // namespace tavrin

// Propagates the error of an expression yielding a Result.
#define TAVRIN_TRY(expr)                                                              \
  do {                                                                                \
    auto&& tavrin_try_r_ = (expr);                                                    \
    if (!tavrin_try_r_.ok()) return ::tavrin::fail(std::move(tavrin_try_r_).error()); \
  } while (0)
