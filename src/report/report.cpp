#include "report/report.hpp"

#include <mutex>
#include <utility>

#include "api/report.hpp"
#include "platform/runtime.hpp"
#include "platform/text.hpp"
#include "session/session.hpp"
#include "system/system.hpp"

namespace ovix::report {

namespace {

constexpr std::size_t kBatchSize = 10;
constexpr std::uint32_t kFailureLimit = 6;

struct State {
  api::Service service;
  std::vector<QueuedEvent> queue;
  std::string app_version;
  std::string os_version;
  std::string arch;
  std::uint32_t fails = 0;
};

std::mutex g_mu;
std::optional<State> g_state;

struct Drained {
  api::Service service;
  std::vector<QueuedEvent> events;
  std::uint32_t fails = 0;
};

// Takes the whole queue; none without a state or with an empty queue.
std::optional<Drained> drain_queue() {
  std::lock_guard lock(g_mu);
  if (!g_state || g_state->queue.empty()) return std::nullopt;
  Drained out{g_state->service, std::move(g_state->queue), g_state->fails};
  g_state->queue.clear();
  return out;
}

// Delivered: the count starts again. Not delivered: the events go back in front of whatever was
// queued meanwhile, keeping their order.
void requeue(std::vector<QueuedEvent> events, bool delivered) {
  std::lock_guard lock(g_mu);
  if (!g_state) return;
  if (delivered) {
    g_state->fails = 0;
    return;
  }
  ++g_state->fails;
  events.insert(events.end(), std::make_move_iterator(g_state->queue.begin()),
                std::make_move_iterator(g_state->queue.end()));
  g_state->queue = std::move(events);
}

json::Value device_body(const State& state, const DeviceFacts& facts) {
  json::Value body = json::Value::object();
  body.set("adapterId", facts.adapter_id);
  body.set("appVersion", state.app_version);
  body.set("arch", state.arch);
  body.set("gameInstalled", facts.game_installed);
  body.set("osVersion", state.os_version);
  return body;
}

}  // namespace

bool is_urgent(const std::string& name) {
  return name == "login" || name == "installer_done" || name == "update_install";
}

std::string os_version_string(const system::ToolPaths& tools) {
  auto result = system::run(tools.sw_vers, {"-productVersion"});
  // A tool that could not start leaves stdout empty; the exit status is not looked at.
  return "macOS " + std::string(text::trim(result.stdout_text));
}

void init(api::Service service, const std::string& app_version, const system::ToolPaths& tools) {
  State fresh{std::move(service), {}, app_version, os_version_string(tools), "x86_64", 0};
  std::lock_guard lock(g_mu);
  g_state = std::move(fresh);
}

void track_event(const std::string& name, json::Value payload) {
  bool urgent = is_urgent(name);
  std::size_t queued = 0;
  {
    std::lock_guard lock(g_mu);
    if (!g_state) return;
    g_state->queue.push_back({name, std::move(payload)});
    queued = g_state->queue.size();
  }
  if (urgent || queued >= kBatchSize) runtime::spawn([] { flush(); });
}

json::Value events_json(const std::vector<QueuedEvent>& events) {
  json::Value out = json::Value::array();
  for (const auto& e : events) {
    json::Value item = json::Value::object();
    item.set("kind", e.kind);
    item.set("payload", e.payload);
    out.push_back(std::move(item));
  }
  return out;
}

void flush() {
  auto drained = drain_queue();
  if (!drained) return;
  if (drained->fails >= kFailureLimit) {
    requeue(std::move(drained->events), false);
    return;
  }
  auto token = session::current_token();
  if (!token) {
    requeue(std::move(drained->events), false);
    return;
  }
  json::Value body = json::Value::object();
  body.set("events", events_json(drained->events));
  bool delivered = api::report(drained->service, body, *token);
  requeue(std::move(drained->events), delivered);
}

void report_heartbeat(const DeviceFacts& facts, const std::function<bool()>& still_current) {
  api::Service service;
  std::vector<QueuedEvent> events;
  {
    std::lock_guard lock(g_mu);
    if (!g_state) return;
    service = g_state->service;
    events = std::move(g_state->queue);
    g_state->queue.clear();
  }
  auto token = session::current_token();
  if (!token) return;  // the taken events are dropped
  json::Value body;
  {
    std::lock_guard lock(g_mu);
    if (!g_state) return;
    body = device_body(*g_state, facts);
  }
  body.set("events", events_json(events));
  bool delivered = api::report(service, body, *token);
  if (still_current && !still_current()) {
    if (delivered) requeue({}, true);
    return;
  }
  requeue(std::move(events), delivered);
}

void report_session(const std::string& session_id, const std::string& action,
                    const std::optional<DeviceFacts>& facts, std::optional<std::string> token) {
  api::Service service;
  {
    std::lock_guard lock(g_mu);
    if (!g_state) return;
    service = g_state->service;
  }
  if (!token) token = session::current_token();
  if (!token) return;
  json::Value session = json::Value::object();
  session.set("action", action);
  session.set("id", session_id);
  json::Value body = json::Value::object();
  if (facts) {
    std::lock_guard lock(g_mu);
    if (g_state) body = device_body(*g_state, *facts);
  }
  body.set("session", std::move(session));
  (void)api::report(service, body, *token);
}

std::vector<QueuedEvent> queued_events() {
  std::lock_guard lock(g_mu);
  return g_state ? g_state->queue : std::vector<QueuedEvent>{};
}

std::uint32_t failure_count() {
  std::lock_guard lock(g_mu);
  return g_state ? g_state->fails : 0;
}

}  // namespace ovix::report
