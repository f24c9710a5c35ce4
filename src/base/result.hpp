/*
 * Carries either a value or an error text back to the caller, and stops the program when an
 * invariant breaks. A function returns a plain value or fail(...), and the implicit constructors
 * wrap either one. The caller tests ok() before it reads the matching side.
 */
#pragma once
// Value-or-error result used across module boundaries; the error is a user-facing text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace ovix {

// A failure carrying the text the user will see.
struct Error {
  std::string text;
};

inline Error fail(std::string text) {
  return Error{std::move(text)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  // The alternative is picked by index, so a T that is itself text cannot be mistaken for the
  // error.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  // Tells success, not the value: a Result<bool> holding false still tests true.
  explicit operator bool() const { return ok(); }

  // On a failed result std::get throws std::bad_variant_access, as error() does on a successful
  // one.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).text; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.text)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Unlike the general template, this does not throw on success; it gives an empty text.
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool failed_ = false;
};

// A broken internal invariant: report the source file and line, then stop.
[[noreturn]] inline void invariant_failed(const char* file, int line, const char* what) {
  std::fprintf(stderr, "internal error at %s:%d: %s\n", file, line, what);
  std::abort();
}

}  // namespace ovix

// The do/while makes the macro one statement, so it fits an unbraced if/else. The condition is
// evaluated in every build, whatever NDEBUG says.
#define OVIX_ASSERT(cond)                                             \
  do {                                                                \
    if (!(cond)) ::ovix::invariant_failed(__FILE__, __LINE__, #cond); \
  } while (0)
