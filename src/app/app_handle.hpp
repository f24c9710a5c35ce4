#pragma once
// The application handle: the shell plus the registered AppState. Cheap to copy into tasks.
#include <memory>
#include <string_view>

#include "app/app_state.hpp"
#include "json/value.hpp"
#include "platform/shell.hpp"

namespace ovix {

struct AppContext {
  platform::Shell* shell = nullptr;
  std::shared_ptr<AppState> state;  // set once by set-up
};

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppContext> ctx) : ctx_(std::move(ctx)) {}

  platform::Shell& shell() const;
  // Aborts with "state() called before manage() for AppState" before set-up registered it.
  AppState& state() const;
  bool has_state() const;
  void manage(std::shared_ptr<AppState> state) const;
  // Serialises the payload and hands it to the shell; failures are ignored.
  void emit(std::string_view event, const json::Value& payload) const;

 private:
  std::shared_ptr<AppContext> ctx_;
};

}  // namespace ovix
