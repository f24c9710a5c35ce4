#pragma once
// The optimizer's face to the rest of the application: the shared stop routine and the
// resumption task started by set-up. The UI command bodies are declared in app/commands.hpp.
#include "app/app_handle.hpp"
#include "types/records.hpp"

namespace ovix {

// Stops optimizing (when anything is running), records that the user no longer wants it,
// reports the closed session, pushes "push-status" and answers the resulting status. Blocks the
// calling task until the stop has run; never fails.
OptimizeStatus stop_optimize_inner(const AppHandle& app);

// Set-up spawns this once per launch on the task pool: when the intent file asks for
// optimization and the stored session is still accepted, starts the optimizer again.
void resume_optimize_task(const AppHandle& app);

}  // namespace ovix
