#pragma once
// The refresh that runs when any of the application's windows gains the focus: the live channel
// is woken at once, and, one refresh at a time, the diagnostics are rebuilt and pushed when they
// changed; when signed in, a heartbeat goes out and the announcement list is fetched and pushed.
#include "core/app_handle.hpp"
#include "types/records.hpp"

namespace ovix {

// Called for every focus gain, on the thread that delivers window events; never waits.
// Does nothing at all before set-up has registered the application state.
void on_focus(const AppHandle& app);

// The refresh started by on_focus (it runs on the task pool and clears `focus_busy` at its end).
void focus_refresh_task(const AppHandle& app);

// Whether two diagnostics records differ in any of their six fields.
bool diagnostics_changed(const std::optional<Diagnostics>& last, const Diagnostics& now);

}  // namespace ovix
