#include "core/app_handle.hpp"

#include "json/json.hpp"

namespace ovix {

platform::Shell& AppHandle::shell() const {
  OVIX_ASSERT(ctx_ && ctx_->shell);
  return *ctx_->shell;
}

bool AppHandle::has_state() const {
  return ctx_ && ctx_->state;
}

AppState& AppHandle::state() const {
  if (!has_state()) invariant_failed(__FILE__, __LINE__, "state() called before manage() for AppState");
  return *ctx_->state;
}

void AppHandle::manage(std::shared_ptr<AppState> state) const {
  OVIX_ASSERT(ctx_ && !ctx_->state);
  ctx_->state = std::move(state);
}

void AppHandle::emit(std::string_view event, const json::Value& payload) const {
  if (!ctx_ || !ctx_->shell) return;
  ctx_->shell->emit(std::string(event), json::write(payload));
}

void AppHandle::sign_out(std::uint64_t session_generation) const {
  OVIX_ASSERT(ctx_ && ctx_->sign_out);
  ctx_->sign_out(*this, session_generation);
}

const Settings& AppHandle::settings() const {
  OVIX_ASSERT(ctx_);
  return ctx_->settings;
}

const system::ToolPaths& AppHandle::tools() const {
  OVIX_ASSERT(ctx_);
  return ctx_->tools;
}

api::Service AppHandle::service() const {
  return service_of(settings(), state().device_id);
}

system::GameSearch AppHandle::game_search() const {
  OVIX_ASSERT(ctx_);
  return {ctx_->tools, ctx_->game_root, ctx_->settings.home_text().value_or("")};
}

}  // namespace ovix
