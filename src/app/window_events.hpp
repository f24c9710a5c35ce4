#pragma once
// Window events of every window, and the hand-over from a second launch.
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "platform/shell.hpp"

namespace ovix {

// Only a window gaining the focus does anything: it starts the focus refresh.
void handle_window_event(const AppHandle& app, const platform::WindowEvent& event);

// A second launch: its arguments and folder are dropped; the "main" window comes to the front.
void on_second_instance(const AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace ovix
