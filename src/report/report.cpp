/*
 * Keeps events in a mutex-guarded queue and posts them in batches. track_event stamps an event
 * with the session token in memory and may spawn a flush, which drains the queue, drops events of
 * other sessions, sends without holding the lock and requeues what was not delivered. A heartbeat
 * drains the same queue and adds the device's fields, while session reports bypass it. The state
 * lives in an object that detached tasks co-own, so they can outlast the Reporter.
 */
#include "report/report.hpp"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "api/report.hpp"
#include "platform/runtime.hpp"
#include "platform/text.hpp"
#include "system/system.hpp"

namespace ovix::report {

namespace {

constexpr std::size_t kBatchSize = 10;
// From this count on, flush puts its batch back without sending. Heartbeats do not check the
// limit, and a delivered one sets the count back to 0.
constexpr std::uint32_t kFailureLimit = 6;

// Events of a session other than the one holding `token` (none: signed out) ended with it.
void drop_other_sessions(std::vector<QueuedEvent>& events, const std::optional<std::string>& token) {
  // Events queued while signed out carry no token and are kept, to go out under whichever token is
  // current. With no current token, an event that carries one is dropped.
  std::erase_if(events, [&](const QueuedEvent& e) { return e.token && e.token != token; });
}

}  // namespace

// mu guards queue and fails; the const members above it are set once and read without it.
struct Reporter::Shared {
  Shared(api::Service service_, const std::string& app_version_, std::string os_version_,
         std::shared_ptr<session::Store> session_)
      : service(std::move(service_)),
        app_version(app_version_),
        os_version(std::move(os_version_)),
        arch("x86_64"),
        session(std::move(session_)) {}

  const api::Service service;
  const std::string app_version;
  const std::string os_version;
  const std::string arch;
  const std::shared_ptr<session::Store> session;

  mutable std::mutex mu;
  std::vector<QueuedEvent> queue;
  std::uint32_t fails = 0;

  // Takes the whole queue; none with an empty queue.
  std::optional<std::pair<std::vector<QueuedEvent>, std::uint32_t>> drain_queue() {
    std::lock_guard lock(mu);
    if (queue.empty()) return std::nullopt;
    // The failure count is read under the same lock, so it belongs to the moment the batch was
    // taken. A moved-from vector has no specified content, hence the clear after it.
    std::pair<std::vector<QueuedEvent>, std::uint32_t> out{std::move(queue), fails};
    queue.clear();
    return out;
  }

  // Delivered: the count starts again. Not delivered: the events go back in front of whatever was
  // queued meanwhile, keeping their order.
  void requeue(std::vector<QueuedEvent> events, bool delivered) {
    std::lock_guard lock(mu);
    if (delivered) {
      fails = 0;
      return;
    }
    ++fails;
    // If A and B were being sent while C was queued, the queue becomes A, B, C.
    events.insert(events.end(), std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
    queue = std::move(events);
  }

  // Takes out the events queued under `token`, keeping the others in order.
  std::vector<QueuedEvent> take_session(const std::string& token) {
    // Events that a running flush has already drained are no longer here to take, and those queued
    // without a token stay behind.
    std::lock_guard lock(mu);
    std::vector<QueuedEvent> taken;
    std::erase_if(queue, [&](QueuedEvent& e) {
      if (e.token != token) return false;
      taken.push_back(std::move(e));
      return true;
    });
    return taken;
  }

  // Fixed at construction: read without the lock.
  json::Value device_body(const DeviceFacts& facts) const {
    json::Value body = json::Value::object();
    body.set("adapterId", facts.adapter_id);
    body.set("appVersion", app_version);
    body.set("arch", arch);
    body.set("gameInstalled", facts.game_installed);
    body.set("osVersion", os_version);
    return body;
  }

  // The lock is held only inside drain_queue and requeue, so track_event is not held up while the
  // token is fetched or the request runs.
  void flush() {
    auto drained = drain_queue();
    if (!drained) return;
    auto& [events, failures] = *drained;
    if (failures >= kFailureLimit) {
      // Putting the batch back counts as one more failure, so flushes alone cannot bring the count
      // below the limit again.
      requeue(std::move(events), false);
      return;
    }
    auto token = session->current_token();
    drop_other_sessions(events, token);
    // Nothing is left to send, so the failure count stays as it is.
    if (events.empty()) return;
    if (!token) {
      requeue(std::move(events), false);
      return;
    }
    bool delivered = send(events, *token);
    requeue(std::move(events), delivered);
  }

  bool send(const std::vector<QueuedEvent>& events, const std::string& token) const {
    json::Value body = json::Value::object();
    body.set("events", events_json(events));
    return api::report(service, body, token);
  }
};

bool is_urgent(const std::string& name) {
  return name == "login" || name == "installer_done" || name == "update_install";
}

std::string os_version_string(const system::ToolPaths& tools) {
  auto result = system::run(tools.sw_vers, {"-productVersion"});
  // A tool that could not start leaves stdout empty; the exit status is not looked at.
  return "macOS " + std::string(text::trim(result.stdout_text));
}

Reporter::Reporter(api::Service service, const std::string& app_version, const system::ToolPaths& tools,
                   std::shared_ptr<session::Store> session)
    : shared_(std::make_shared<Shared>(std::move(service), app_version, os_version_string(tools),
                                       std::move(session))) {
  OVIX_ASSERT(shared_->session);
}

void Reporter::track_event(const std::string& name, json::Value payload) {
  bool urgent = is_urgent(name);
  std::size_t queued = 0;
  // Read before taking mu, so the session store is not called with the queue locked.
  std::optional<std::string> token = shared_->session->memory_token();
  {
    std::lock_guard lock(shared_->mu);
    shared_->queue.push_back({name, std::move(payload), std::move(token)});
    queued = shared_->queue.size();
  }
  // The task holds its own reference to the shared state. The size includes requeued events, so
  // with a backlog of 10 or more each new event starts a flush.
  if (urgent || queued >= kBatchSize) runtime::spawn([shared = shared_] { shared->flush(); });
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

void Reporter::flush() {
  shared_->flush();
}

void Reporter::send_ending(const std::string& token) {
  // Taken out before the task starts, so a later flush cannot drop these events as another
  // session's. The result of the send is ignored, and the failure count is untouched.
  std::vector<QueuedEvent> events = shared_->take_session(token);
  if (events.empty()) return;
  runtime::spawn(
      [shared = shared_, events = std::move(events), token] { (void)shared->send(events, token); });
}

void Reporter::report_heartbeat(const DeviceFacts& facts, const std::function<bool()>& still_current) {
  Shared& s = *shared_;
  std::vector<QueuedEvent> events;
  {
    std::lock_guard lock(s.mu);
    events = std::move(s.queue);
    s.queue.clear();
  }
  auto token = s.session->current_token();
  // Returning here also leaves the failure count unchanged.
  if (!token) return;  // the taken events are dropped
  drop_other_sessions(events, token);
  json::Value body = s.device_body(facts);
  body.set("events", events_json(events));
  // Sent even with an empty event list, since the device's fields are the point of a heartbeat.
  bool delivered = api::report(s.service, body, *token);
  if (still_current && !still_current()) {
    // The empty list puts nothing back; the call serves only to reset the count, because the
    // service did answer. A failed send is not counted here.
    if (delivered) s.requeue({}, true);
    return;
  }
  s.requeue(std::move(events), delivered);
}

void Reporter::report_session(const std::string& session_id, const std::string& action,
                              const std::optional<DeviceFacts>& facts, std::optional<std::string> token) {
  const Shared& s = *shared_;
  if (!token) token = s.session->current_token();
  if (!token) return;
  json::Value session = json::Value::object();
  session.set("action", action);
  session.set("id", session_id);
  json::Value body = json::Value::object();
  // device_body builds a new object that replaces body, so the session has to be set after it or
  // it would be lost.
  if (facts) body = s.device_body(*facts);
  body.set("session", std::move(session));
  (void)api::report(s.service, body, *token);
}

const std::string& Reporter::os_version() const {
  return shared_->os_version;
}

std::vector<QueuedEvent> Reporter::queued_events() const {
  // The lock covers the copy, so the caller gets one consistent queue that later changes do not
  // touch.
  std::lock_guard lock(shared_->mu);
  return shared_->queue;
}

std::uint32_t Reporter::failure_count() const {
  std::lock_guard lock(shared_->mu);
  return shared_->fails;
}

}  // namespace ovix::report
