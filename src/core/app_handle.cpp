/*
 * Forwards calls on the handle to the AppContext that its copies share. The accessors assert that
 * a context is there, whereas emit returns quietly when the context or the shell is missing, so an
 * event can be pushed from a handle without either.
 */
#include "core/app_handle.hpp"

#include <string>

#include "json/json.hpp"

namespace ovix {

platform::Shell& AppHandle::shell() const {
  OVIX_ASSERT(ctx_ && ctx_->shell);
  return *ctx_->shell;
}

StateTable& AppHandle::states() const {
  OVIX_ASSERT(ctx_);
  return ctx_->states;
}

void AppHandle::not_made(const char* type) {
  invariant_failed(__FILE__, __LINE__, ("state() called before manage() for " + std::string(type)).c_str());
}

void AppHandle::emit(std::string_view event, const json::Value& payload) const {
  if (!ctx_ || !ctx_->shell) return;
  ctx_->shell->emit(std::string(event), json::write(payload));
}

void AppHandle::sign_out(std::uint64_t session_generation) const {
  OVIX_ASSERT(ctx_ && ctx_->sign_out);
  // The callback gets this handle along with the generation, so it can reach the states and the
  // shell.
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
  // A missing HOME is passed on as empty text.
  return {ctx_->tools, ctx_->game_root, ctx_->settings.home_text().value_or("")};
}

}  // namespace ovix
