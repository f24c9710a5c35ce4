#pragma once
// The command dispatcher: the command names, their arguments and how each is answered.
#include <functional>
#include <span>
#include <string_view>

#include "core/app_handle.hpp"
#include "platform/shell.hpp"

namespace ovix {

// Starts a task on the async runtime (injected so tests can hold tasks back).
using Spawn = std::function<void(std::function<void()>)>;

// For one of the table's names: answers at once on this thread, or starts the body as a task that
// answers when done; returns true. Any other name: leaves the reply untouched, returns false.
// The thread is the shell's main loop and never waits: a command answered at once whose body may
// wait (get_diagnostics and native_zoom_supported run system tools; booking_session's first read
// of the credential store) answers from memory when it can, else its body runs as a task.
bool dispatch_command(const AppHandle& app, platform::CommandCall& call, const Spawn& spawn);
// Same, with tasks on the runtime's task pool.
bool dispatch_command(const AppHandle& app, platform::CommandCall& call);

// Whether the named command is answered at once, as the table says (false for task commands and
// unknown names).
bool answered_at_once(std::string_view name);
// The names in table order.
std::span<const std::string_view> command_names();

}  // namespace ovix
