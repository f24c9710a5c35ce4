#pragma once
// The machine's state as the page and the service see it. Both builders run the game search
// and block their caller meanwhile; asynchronous callers put build_diagnostics on the blocking pool.
#include "core/app_handle.hpp"
#include "report/report.hpp"
#include "types/records.hpp"

namespace ovix {

// Game search, optimizer snapshot, data folder ("" when it cannot be resolved), service base.
Diagnostics build_diagnostics(const AppHandle& app);

// The optimizer's adapter identifier and whether a fresh game search found the game.
report::DeviceFacts device_facts(const AppHandle& app);

}  // namespace ovix
