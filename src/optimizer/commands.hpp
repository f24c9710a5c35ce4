#pragma once
// The optimizer's face to the rest of the application: its UI commands, the shared stop routine
// and the resumption task started by set-up.
#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "types/records.hpp"

namespace ovix::commands {

Result<OptimizeStatus> get_status(const AppHandle& app);
Result<NetworkSample> probe(const AppHandle& app);
Result<OptimizeStatus> start_optimize(const AppHandle& app);
Result<OptimizeStatus> stop_optimize(const AppHandle& app);

}  // namespace ovix::commands

namespace ovix {

// Stops optimizing (when anything is running), records that the user no longer wants it,
// reports the closed session, pushes the status (events::push_status) and answers the resulting
// status. A start in progress is ended first (its control-program run killed). Blocks the calling
// task until the stop has run; never fails.
OptimizeStatus stop_optimize_inner(const AppHandle& app);

// Set-up spawns this once per launch on the task pool: when the intent file asks for
// optimization and the stored session is still accepted, starts the optimizer again.
void resume_optimize_task(const AppHandle& app);

}  // namespace ovix
