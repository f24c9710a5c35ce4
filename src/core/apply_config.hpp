#pragma once
// Applying a remote client configuration to the application state (after sign-in, after a valid
// session query, before the auto-resume and for every configuration a sync brings).
#include "api/records.hpp"
#include "core/app_handle.hpp"

namespace ovix {

// Applies the backend's side of a configuration, in this order: the optimizer's kind unless it
// is pinned (pushing the status when it changed), the probe targets when the list is not empty, the
// channel settings (null when missing), the signed-in account's benefit note when present.
void apply_client_config(const AppHandle& app, const api::ClientConfig& config);

// Fetches the configuration with the current session token and applies it; nothing without a
// token, and every failure changes nothing. Blocks while it fetches; call it inside a task.
void apply_remote_config(const AppHandle& app);

}  // namespace ovix
