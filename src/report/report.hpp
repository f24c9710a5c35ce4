#pragma once
// Telemetry: events queued in memory and sent in batches, heartbeats with the device's fields,
// and optimization session reports, all POSTed to "/api/app/report". Nothing here fails towards
// its callers; a failed send puts its events back in front of the queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "json/value.hpp"
#include "session/session.hpp"
#include "system/system.hpp"

namespace ovix::report {

// What heartbeats and "open" session reports say about the device.
struct DeviceFacts {
  std::string adapter_id;
  bool game_installed = false;
  bool operator==(const DeviceFacts&) const = default;
};

struct QueuedEvent {
  std::string kind;
  json::Value payload;
  // The session token in memory when the event was queued (none: signed out). The event is sent
  // with that session's token or not at all.
  std::optional<std::string> token;
  bool operator==(const QueuedEvent&) const = default;
};

// Names whose event is flushed at once.
bool is_urgent(const std::string& name);

// The process's telemetry: the service and this device, this version, the OS label (runs the
// table's sw_vers once, here), "x86_64", an empty queue and no failures. Tokens come from
// `session`. Set-up makes one.
class Reporter {
 public:
  Reporter(api::Service service, const std::string& app_version, const system::ToolPaths& tools,
           std::shared_ptr<session::Store> session);

  // Queues one event and returns at once; starts a detached flush for an urgent name or once
  // 10 or more events are queued.
  void track_event(const std::string& name, json::Value payload);

  // Takes the whole queue and sends it with {"events": [...]}. Puts it back (and counts a failure)
  // when the send fails, when there is no session token, or after 6 or more failures in a row.
  // Events queued under a session other than the current one are dropped: that session has ended.
  // Blocks while sending; this is the body of every flush task.
  void flush();

  // A session is ending: takes its events (those queued under `token`) out of the queue and sends
  // them with that token in a detached task, once; a failed send drops them. Returns at once.
  void send_ending(const std::string& token);

  // Sends every queued event (possibly none) of the current session with the device's fields;
  // without a token the taken events are dropped. A failed send puts them back. `still_current`,
  // when given, is asked once the send has ended: false means the sign-in this heartbeat belonged
  // to has ended meanwhile, and the events are dropped instead of being put back under somebody
  // else's session. Blocks while sending.
  void report_heartbeat(const DeviceFacts& facts, const std::function<bool()>& still_current = {});

  // The opening or closing ("open"/"close") of an optimization session. `token`, when given, is
  // the token to send with (take it when the report is started, so that a sign-out meanwhile does
  // not lose the report); otherwise the current session token is asked for. Never touches the
  // queue.
  void report_session(const std::string& session_id, const std::string& action,
                      const std::optional<DeviceFacts>& facts,
                      std::optional<std::string> token = std::nullopt);

  // The OS label read when the reporter was made; the live channel sends the same one.
  const std::string& os_version() const;

  // A copy of the queue and the failure count, for the live channel's diagnostics and for tests.
  std::vector<QueuedEvent> queued_events() const;
  std::uint32_t failure_count() const;

 private:
  struct Shared;
  // Shared with the detached flushes, which may outlive the caller's reference.
  std::shared_ptr<Shared> shared_;
};

// The product's macOS label; here sw_vers does not start, which leaves "macOS " alone.
// "macOS " followed by what `sw_vers -productVersion` prints, trimmed ("macOS " when it cannot run).
std::string os_version_string(const system::ToolPaths& tools);

// {"kind","payload"} per event, in order.
json::Value events_json(const std::vector<QueuedEvent>& events);

}  // namespace ovix::report
