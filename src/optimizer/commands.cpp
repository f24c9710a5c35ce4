// The optimizer's UI commands, the shared stop routine and the resumption at launch.
#include "optimizer/commands.hpp"

#include "api/client.hpp"
#include "core/apply_config.hpp"
#include "core/diagnostics.hpp"
#include "core/events.hpp"
#include "optimizer/intent.hpp"
#include "platform/runtime.hpp"
#include "report/report.hpp"
#include "session/session.hpp"
#include "types/records_json.hpp"

namespace ovix {

namespace {

constexpr const char* kSignInFirst = "请先登录后再启动优化。";

void push_status(const AppHandle& app) {
  events::push_status(app, app.state().optimizer.status());
}

// Payload keys in sorted order.
json::Value probe_event(const NetworkSample& s) {
  json::Value v = json::Value::object();
  v.set("attempts", s.attempts);
  v.set("jitterMs", json::to_value(s.jitter_ms));
  v.set("latencyMs", json::to_value(s.latency_ms));
  v.set("lossPct", json::to_value(s.loss_pct));
  v.set("succeeded", s.succeeded);
  v.set("target", s.target);
  return v;
}

}  // namespace

OptimizeStatus stop_optimize_inner(const AppHandle& app) {
  Optimizer& optimizer = app.state().optimizer;
  // A start in progress gives up at once instead of holding the stop up for its whole run.
  optimizer.cancel_start();
  return optimizer.exclusively([&] {
    std::optional<std::string> session = optimizer.stop();
    optimizer::set_optimize_intent(app, false);
    if (session) {
      // The token is taken now: a sign-out that follows must not lose the close report.
      runtime::spawn([app, id = *session, token = app.state<session::Store>().current_token()] {
        app.state<report::Reporter>().report_session(id, "close", std::nullopt, token);
      });
    }
    push_status(app);
    return optimizer.status();
  });
}

void resume_optimize_task(const AppHandle& app) {
  if (!optimizer::get_optimize_intent(app)) return;
  session::Store& session = app.state<session::Store>();
  auto token = session.current_token();
  if (!token) return;
  const std::uint64_t generation = session.generation();
  AppState& state = app.state();
  if (!api::me(app.service(), *token)) return;
  apply_remote_config(app);
  json::Value channel_config = state.channel_config.get();
  state.optimizer.exclusively([&] {
    // The session the wish was resumed for ended while it was confirmed: its wish ended with it.
    if (session.generation() != generation) return;
    // A failed start shows only in the pushed status; the intent stays for the next launch.
    (void)state.optimizer.start(*token, channel_config);
    push_status(app);
  });
}

namespace commands {

Result<OptimizeStatus> get_status(const AppHandle& app) {
  return app.state().optimizer.status();
}

Result<NetworkSample> probe(const AppHandle& app) {
  Optimizer& optimizer = app.state().optimizer;
  NetworkSample sample = optimizer.exclusively([&] {
    NetworkSample s = optimizer.probe();
    push_status(app);
    return s;
  });
  app.state<report::Reporter>().track_event("probe", probe_event(sample));
  return sample;
}

Result<OptimizeStatus> start_optimize(const AppHandle& app) {
  auto token = app.state<session::Store>().current_token();
  if (!token) return fail(kSignInFirst);
  AppState& state = app.state();
  json::Value channel_config = state.channel_config.get();
  // The after-steps run before any later stop can, so the intent and the pushes keep its order.
  return state.optimizer.exclusively([&]() -> Result<OptimizeStatus> {
    auto started = state.optimizer.start(*token, channel_config);
    if (!started) {
      push_status(app);
      return fail(started.error());
    }
    optimizer::set_optimize_intent(app, true);
    if (const auto& id = started.value()) {
      report::DeviceFacts facts = device_facts(app);
      runtime::spawn([app, id = *id, facts, token = *token] {
        app.state<report::Reporter>().report_session(id, "open", facts, token);
      });
    }
    json::Value event = json::Value::object();
    event.set("adapterId", state.optimizer.status().adapter_id);
    app.state<report::Reporter>().track_event("optimize_start", std::move(event));
    push_status(app);
    return state.optimizer.status();
  });
}

Result<OptimizeStatus> stop_optimize(const AppHandle& app) {
  app.state<report::Reporter>().track_event("optimize_stop", json::Value::object());
  return stop_optimize_inner(app);
}

}  // namespace commands

}  // namespace ovix
