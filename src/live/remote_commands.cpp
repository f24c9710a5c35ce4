// The remote commands a sync brings, and what they use.
#include "announcements/announcements.hpp"
#include "app_update/app_update.hpp"
#include "core/diagnostics.hpp"
#include "core/events.hpp"
#include "core/identity.hpp"
#include "json/json.hpp"
#include "live/live.hpp"
#include "live/texts.hpp"
#include "optimizer/commands.hpp"
#include "platform/runtime.hpp"
#include "platform/text.hpp"
#include "types/records_json.hpp"

namespace ovix::live {
namespace {

// A payload member as trimmed text; empty when absent or not a string.
std::string trimmed_member(const json::Value& payload, std::string_view key) {
  // A member of another type counts as missing: a title sent as the number 5 reads as no title,
  // and a body sent that way as an empty message.
  const json::Value* v = payload.find(key);
  if (!v || !v->is_string()) return {};
  return std::string(text::trim(v->as_string()));
}

// The body is checked before the window is touched, so a blank one is acknowledged as failed
// without raising the window or pushing anything to the page.
Ack show_message(const AppHandle& app, const api::RemoteCommand& command) {
  std::string body = trimmed_member(command.payload, "body");
  if (body.empty()) return {false, texts::kEmptyMessage, std::nullopt};
  std::string title = trimmed_member(command.payload, "title");
  // A blank title becomes an absent one, so the page never gets an empty string as a title.
  RemoteMessage message{command.id, title.empty() ? std::nullopt : std::optional<std::string>(title), body};
  bring_to_front(app);
  events::remote_message(app, message);
  return {true, texts::kShownToParent, std::nullopt};
}

// The acknowledgement's ok says whether the check worked, not whether it found something: an error
// gives false with its text, while "up to date" and "update found" both give true.
Ack check_update(const AppHandle& app) {
  // The page's check that the announcement prompts takes this offer: one request to the service.
  auto found = app_update::check_for_remote(app);
  if (!found) return {false, found.error(), std::nullopt};
  // Two layers are unwrapped here: `found` itself tells failure from success, and the value inside
  // it is empty when no update is on offer.
  if (!*found) return {true, texts::kUpToDate, std::nullopt};
  events::remote_update_check(app);
  return {true, texts::fill(texts::kUpdateFound, {(*found)->version}), std::nullopt};
}

Ack stop_optimize(const AppHandle& app) {
  // Read before the stop, because afterwards the status no longer tells what was running. It only
  // picks the text; the stop runs either way, since it also cancels a start in progress and clears
  // the stored wish to optimize.
  bool was_active = app.state().optimizer.status().state == OptimizeState::active;
  (void)stop_optimize_inner(app);
  return {true, was_active ? texts::kStopped : texts::kNotOptimizing, std::nullopt};
}

}  // namespace

// Each path gives an Ack, so the sync has something to post back for every command it ran. A kind
// that matches none of the branches, also one differing only in case such as "Refresh", is
// answered with ok false and its own name in the text.
Ack run_command(const AppHandle& app, const std::string& token, const api::RemoteCommand& command) {
  const std::string& kind = command.kind;
  if (kind == "refresh") {
    refresh_announcements(app, token);
    events::remote_refresh(app);
    return {true, texts::kRefreshed, std::nullopt};
  }
  if (kind == "show_message") return show_message(app, command);
  if (kind == "check_update") return check_update(app);
  if (kind == "stop_optimize") return stop_optimize(app);
  // The acknowledgement is ok even when the diagnostics inside the report are null; the rest of
  // the report is still worth sending.
  if (kind == "upload_diagnostics") return {true, texts::kDiagnosticsUploaded, diagnostics_report(app)};
  return {false, texts::fill(texts::kUnsupported, {kind}), std::nullopt};
}

json::Value ack_body(std::int64_t id, const Ack& ack) {
  json::Value body = json::Value::object();
  body.set("id", id);
  body.set("message", ack.message);
  body.set("ok", ack.ok);
  if (ack.result) body.set("result", *ack.result);
  return body;
}

// The diagnostics are built in a blocking job while this call waits on get(). The job captures its
// own copy of the app handle. An exception from it surfaces at get() and is caught there, so the
// probe, the optimizer state and the version fields are still reported.
json::Value diagnostics_report(const AppHandle& app) {
  json::Value diagnostics;
  try {
    diagnostics = to_json(runtime::spawn_blocking([app] { return build_diagnostics(app); }).get());
  } catch (...) {
    // The job ended abnormally: the report says null.
  }
  AppState& state = app.state();
  // The probe comes first so that the status read next is the one after it; swapped, the report
  // would pair a new sample with an older state.
  NetworkSample sample = state.optimizer.probe();
  OptimizeStatus status = state.optimizer.status();

  json::Value optimize = json::Value::object();
  optimize.set("adapterId", status.adapter_id);
  optimize.set("message", json::to_value(status.message));
  optimize.set("realOptimization", status.real_optimization);
  optimize.set("since", json::to_value(status.since));
  optimize.set("state", to_string(status.state));

  json::Value report = json::Value::object();
  report.set("appVersion", identity::kVersion);
  report.set("arch", identity::kArch);
  report.set("diagnostics", std::move(diagnostics));
  report.set("liveConnected", true);
  report.set("optimize", std::move(optimize));
  report.set("osVersion", os_version_label(app));
  report.set("sample", to_json(sample));
  // Sorting comes last, so a new top-level key may be set anywhere above without changing the
  // order that is sent.
  return json::sorted(report);
}

// Uses the caller's token instead of reading the one in memory, so a refresh commanded by a sync
// asks on behalf of the session that made that sync.
void refresh_announcements(const AppHandle& app, const std::string& token) {
  announcements::fetch_and_push(app, token);
}

void bring_to_front(const AppHandle& app) {
  app.shell().bring_main_to_front();
}

}  // namespace ovix::live
