#pragma once
// Bodies of the 38 UI commands. The dispatcher reads the arguments and calls these; each answers
// the command's result as JSON (records written with every key) or a user-facing error text.
// Bodies answered at once run on the shell's main loop and must never wait; the dispatcher runs
// the few that run a system tool or may meet the credential store as tasks (dispatch.hpp).
// The core's own bodies are declared here, the others by their modules.
#include <string>

#include "announcements/commands.hpp"
#include "app_update/commands.hpp"
#include "booking/commands.hpp"
#include "core/answer.hpp"
#include "core/app_handle.hpp"
#include "download/commands.hpp"
#include "optimizer/commands.hpp"

namespace ovix::commands {

// Session, account, information
Answer get_session(const AppHandle& app);                                                  // task
Answer login(const AppHandle& app, const std::string& account, const std::string& phone);  // task
Answer logout(const AppHandle& app);                                                       // task
Answer get_account(const AppHandle& app);                                                  // at once
Answer app_info(const AppHandle& app);                                                     // at once
Answer launch_game(const AppHandle& app);                                                  // task
Answer get_diagnostics(const AppHandle& app);                                              // at once
Answer open_user_data(const AppHandle& app);                                               // at once
Answer native_zoom_supported(const AppHandle& app);                                        // at once

// Points, check-in, the remote configuration the page shows
Answer get_points(const AppHandle& app);         // task
Answer check_in(const AppHandle& app);           // task
Answer get_remote_config(const AppHandle& app);  // at once

}  // namespace ovix::commands
