#pragma once

namespace ovix {

// Entry point: builds the configuration, registers the shell's facilities and runs the event loop.
// Fails with exit status 101 before the event loop; once the loop has ended it ends the process itself
// (tasks still running must not see static objects destroyed under them).
int run();

}  // namespace ovix
