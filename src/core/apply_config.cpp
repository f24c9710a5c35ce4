// Applying the remote client configuration to the backend's own settings.
#include "core/apply_config.hpp"

#include "api/remote_config.hpp"
#include "core/events.hpp"
#include "optimizer/engine/optimizer.hpp"
#include "platform/text.hpp"
#include "session/session.hpp"

namespace ovix {

void apply_client_config(const AppHandle& app, const api::ClientConfig& config) {
  AppState& state = app.state();
  if (!state.optimizer_kind_pinned) {
    std::string_view kind = text::trim(config.adapter_id);
    // An identifier that matches neither adapter leaves `extension` empty, so the optimizer keeps
    // its present kind.
    std::optional<bool> extension;
    if (kind == optimizer::kExtensionAdapter) extension = true;
    if (kind == optimizer::kMockAdapter) extension = false;
    // The status is read after set_kind, so the pushed record shows the new kind.
    if (extension && state.optimizer.set_kind(*extension)) events::push_status(app, state.optimizer.status());
  }
  if (!config.probe_targets.empty()) state.optimizer.set_targets(config.probe_targets);
  state.channel_config.set(config.channel_config);
  if (config.benefit_note) {
    // The note is written inside update, on the guarded account itself; with nobody signed in
    // there is no account to change and the note is dropped.
    state.current_account.update([&](std::optional<AccountInfo>& account) {
      if (account) account->benefit_note = *config.benefit_note;
    });
  }
}

void apply_remote_config(const AppHandle& app) {
  // Read before the request, so a signed-out application sends nothing.
  auto token = app.state<session::Store>().current_token();
  if (!token) return;
  if (auto config = api::config(app.service(), *token)) apply_client_config(app, *config);
}

}  // namespace ovix
