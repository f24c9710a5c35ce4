#pragma once
// The application handle: the shell, the registered AppState and what the application above the
// modules hands down to them. Cheap to copy into tasks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "api/client.hpp"
#include "core/app_state.hpp"
#include "core/settings.hpp"
#include "core/state_table.hpp"
#include "json/value.hpp"
#include "platform/shell.hpp"
#include "system/game.hpp"
#include "system/system.hpp"

namespace ovix {

class AppHandle;

struct AppContext {
  platform::Shell* shell = nullptr;
  // Every module's state, AppState among them, made by set-up.
  StateTable states;
  // The application's sign-out of the session of a session generation, set where the context is
  // made; modules below the application (the live channel, after the service refused the token)
  // reach it through AppHandle::sign_out.
  std::function<void(const AppHandle&, std::uint64_t session_generation)> sign_out{};
  // The environment as the application read it at start-up.
  Settings settings{};
  // The macOS tools the program runs; tests point them at fake executables.
  system::ToolPaths tools{};
  // The folder the game search takes "/Applications" below ("" for the file system root); tests
  // point it at a temporary folder.
  std::string game_root{};
};

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppContext> ctx) : ctx_(std::move(ctx)) {}

  platform::Shell& shell() const;
  // A module's state; aborts with "state() called before manage() for <type>" before set-up made
  // it. state() alone is the application's own AppState.
  template <class T>
  T& state() const;
  AppState& state() const { return state<AppState>(); }
  template <class T = AppState>
  bool has_state() const;
  // Set-up's way to make a module's state, once per type.
  template <class T>
  T& manage(std::shared_ptr<T> state) const;
  // Serialises the payload and hands it to the shell; failures are ignored. Modules push through
  // core/events.hpp, which names the events and their payloads.
  void emit(std::string_view event, const json::Value& payload) const;
  // Runs the application's sign-out of that session (session::generation()); a context made
  // without one is a broken invariant.
  void sign_out(std::uint64_t session_generation) const;

  const Settings& settings() const;
  const system::ToolPaths& tools() const;
  // The service as the settings name it, for this device (needs the registered AppState).
  api::Service service() const;
  // The game search with the context's tools, game root and HOME.
  system::GameSearch game_search() const;

 private:
  StateTable& states() const;
  [[noreturn]] static void not_made(const char* type);

  std::shared_ptr<AppContext> ctx_;
};

template <class T>
T& AppHandle::state() const {
  T* found = states().find<T>();
  if (!found) not_made(typeid(T).name());
  return *found;
}

template <class T>
bool AppHandle::has_state() const {
  return ctx_ && ctx_->states.find<T>() != nullptr;
}

template <class T>
T& AppHandle::manage(std::shared_ptr<T> state) const {
  return states().put(std::move(state));
}

}  // namespace ovix
