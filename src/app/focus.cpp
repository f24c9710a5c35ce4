/*
 * Turns focus gains into at most one background refresh at a time: on_focus claims focus_busy, and
 * focus_refresh_task releases it. Diagnostics are handled before the token is looked up, so they
 * are pushed when signed out too.
 */
#include "app/focus.hpp"

#include "announcements/announcements.hpp"
#include "core/diagnostics.hpp"
#include "core/events.hpp"
#include "live/live.hpp"
#include "platform/runtime.hpp"
#include "report/report.hpp"
#include "session/session.hpp"

namespace ovix {

bool diagnostics_changed(const std::optional<Diagnostics>& last, const Diagnostics& now) {
  return !last || !(*last == now);
}

void on_focus(const AppHandle& app) {
  if (!app.has_state()) return;
  app.state<live::Channel>().wake().notify_one();
  // The exchange tests and sets the flag in one step, so two quick gains cannot both start a task.
  if (app.state().focus_busy.exchange(true)) return;
  runtime::spawn([app] { focus_refresh_task(app); });
}

void focus_refresh_task(const AppHandle& app) {
  AppState& state = app.state();
  struct ClearBusy {
    AppState& s;
    // Runs on every way out, early returns included; a flag left set would block all later
    // refreshes.
    ~ClearBusy() { s.focus_busy.store(false); }
  } clear{state};

  Diagnostics diagnostics;
  try {
    diagnostics = runtime::spawn_blocking([app] { return build_diagnostics(app); }).get();
  } catch (...) {
    return;  // the job ended abnormally: nothing is compared, pushed or sent
  }

  bool changed = state.last_diagnostics.update([&](std::optional<Diagnostics>& last) {
    bool differs = diagnostics_changed(last, diagnostics);
    // Stored after the comparison. get_diagnostics sets the same record, so what the page has just
    // fetched is not pushed again.
    last = diagnostics;
    return differs;
  });
  if (changed) events::push_diagnostics(app, diagnostics);

  auto token = app.state<session::Store>().current_token();
  if (!token) return;
  app.state<report::Reporter>().report_heartbeat({diagnostics.adapter_id, diagnostics.game_installed});
  announcements::fetch_and_push(app, *token);
}

}  // namespace ovix
