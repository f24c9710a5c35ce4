#pragma once
// What the updater reports when something goes wrong: a kind the application turns into its own
// user text, and the updater's own description.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/result.hpp"

namespace ovix::app_update {

struct UpdateError {
  enum class Kind {
    network,           // the HTTP client failed: connection, time limit, TLS, a broken transfer
    certificate,       // the server's certificate was refused: `text` is the user's text, naming why
    proxy,             // the system's proxy failed or refused: `text` is the user's text
    status,            // the download answered with a non-success status
    signature,         // the signature does not verify (or is not a minisign signature)
    signature_decode,  // the signature text is not Base64, or not UTF-8 once decoded
    insecure,          // a URL that does not use https
    other,
  };
  Kind kind = Kind::other;
  std::string text;
};

inline UpdateError update_error(UpdateError::Kind kind, std::string text) {
  return UpdateError{kind, std::move(text)};
}

// A failure the user reads in the updater's own words after "更新失败：": `text` is the Chinese
// sentence of texts.hpp; `detail`, what exactly went wrong, goes to the log only.
UpdateError other_error(std::string text, std::string_view detail);
// The same for a step that answers a plain Result.
Error refusal(std::string text, std::string_view detail);

// A value or an UpdateError.
template <class T>
class [[nodiscard]] Failed {
 public:
  Failed(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Failed(UpdateError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T* operator->() const { return &value(); }
  const T& operator*() const& { return value(); }
  const UpdateError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, UpdateError> v_;
};

}  // namespace ovix::app_update
