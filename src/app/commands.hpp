#pragma once
// Bodies of the UI commands. The dispatcher reads the arguments, calls these and writes each
// typed result as the command's JSON answer (records written with every key, void as null); a
// failure is a user-facing error text. Bodies answered at once run on the shell's main loop and
// must never wait; the dispatcher runs the few that run a system tool or may meet the credential
// store as tasks (dispatch.hpp). The core's own bodies are declared here, the others by their
// modules.
#include <optional>
#include <string>

#include "announcements/commands.hpp"
#include "app_update/commands.hpp"
#include "base/result.hpp"
#include "booking/commands.hpp"
#include "core/app_handle.hpp"
#include "download/commands.hpp"
#include "optimizer/commands.hpp"
#include "types/records.hpp"

namespace ovix::commands {

// Session, account, information
Result<SessionState> get_session(const AppHandle& app);
Result<LoginOutcome> login(const AppHandle& app, const std::string& account, const std::string& phone);
Result<SessionState> logout(const AppHandle& app);
Result<std::optional<AccountInfo>> get_account(const AppHandle& app);
Result<AppInfo> app_info(const AppHandle& app);
Result<LaunchResult> launch_game(const AppHandle& app);
Result<Diagnostics> get_diagnostics(const AppHandle& app);
Result<void> open_user_data(const AppHandle& app);
Result<bool> native_zoom_supported(const AppHandle& app);

// Points, check-in, the remote configuration the page shows
Result<PointsInfo> get_points(const AppHandle& app);
Result<CheckInResult> check_in(const AppHandle& app);
Result<RemoteConfig> get_remote_config(const AppHandle& app);

}  // namespace ovix::commands
