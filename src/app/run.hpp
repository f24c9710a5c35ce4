#pragma once

namespace ovix {

// Entry point: builds the configuration, registers the shell's facilities and runs the event loop.
// Returns the process exit status.
int run();

}  // namespace ovix
