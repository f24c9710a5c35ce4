#pragma once
// The live channel: one task for the life of the process that keeps a signed-in application in
// touch with the service. It sleeps while no token is in memory; otherwise it syncs, keeps the
// service's event stream open (nudges trigger an announcement refresh, an update prompt or a
// sync), runs the periodic sync, reopens a silent or broken stream at once and retries a refused
// opening after a back-off of 2, 4, … up to 60 seconds. The channel's wake() (wake.hpp) makes it
// look at the token again at once.
//
// Beyond the bare schedule: waiting for the stream's response head is limited (30 s), a stream
// that ends within 10 s of opening counts as a failed opening (back-off, not a reconnect loop),
// and an incomplete event block longer than the pending limit drops the connection (back-off).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "core/app_handle.hpp"
#include "json/value.hpp"
#include "live/wake.hpp"
#include "platform/http.hpp"
#include "system/system.hpp"
#include "types/records.hpp"

namespace ovix::live {

// The schedule, in seconds of `Timing::second`.
inline constexpr std::uint32_t kBackoffFirst = 2;
inline constexpr std::uint32_t kBackoffMax = 60;
inline constexpr std::uint32_t kSilence = 70;
inline constexpr std::uint32_t kHeadLimit = 30;
inline constexpr std::uint32_t kShortStream = 10;
inline constexpr std::uint32_t kDefaultInterval = 60;
inline constexpr std::uint32_t kMinInterval = 15;
inline constexpr std::uint32_t kMaxInterval = 600;

struct Timing {
  // How long one second of the schedule lasts (the program keeps 1 s; tests shrink it).
  std::chrono::milliseconds second{1000};
  // The stream's connection set-up limit (not scaled).
  std::chrono::milliseconds connect_limit{10'000};
};

struct Options {
  Timing timing;
  // Bytes of an incomplete event block held at most.
  std::size_t pending_limit = 256 * 1024;
};

// The live channel of the process: its wake-up signal, the OS label it reports and its one task.
// Set-up makes it and then starts the task, which the program never stops; stop() (also run by the
// destructor) ends the task at its next wait and returns when it has ended.
class Channel {
 public:
  Channel() = default;
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Sign-in, a confirmed session query, sign-out and window focus signal it.
  WakeSignal& wake() { return *wake_; }

  // Spawns the live task for `app`, whose context holds this channel (not made at construction:
  // the task holds the context, which holds the channel); returns at once. A task that is still
  // running is a broken invariant.
  void start(const AppHandle& app, Options options = {});
  void stop();

 private:
  struct Control;
  struct Task;

  const std::shared_ptr<WakeSignal> wake_ = std::make_shared<WakeSignal>();
  std::mutex mu_;
  std::shared_ptr<Control> control_;  // the running or last task's
};

// ---- the periodic sync

struct SyncOutcome {
  enum class Kind { interval, unchanged, ended };
  Kind kind = Kind::unchanged;
  std::uint32_t seconds = 0;  // with Kind::interval

  static SyncOutcome interval(std::uint32_t s) { return {Kind::interval, s}; }
  static SyncOutcome unchanged() { return {Kind::unchanged, 0}; }
  static SyncOutcome ended() { return {Kind::ended, 0}; }
  bool operator==(const SyncOutcome&) const = default;
};

// "macOS " and the product version, as the telemetry read it once (report::Reporter::os_version).
std::string os_version_label(const AppHandle& app);

// The device state the sync posts (keys sorted when sent).
json::Value sync_body(const AppHandle& app);

// The sync interval a reply sets: 60 without a configuration or without "syncSeconds", else that
// value held to 15..600.
std::uint32_t interval_for(const api::SyncResp& reply);

// One sync with `token`: posts the device state to "/api/app/sync", applies the configuration,
// runs and acknowledges each command in order, all only while `token` is still the one in memory
// (an answer that outlived its session does nothing and gives unchanged). 401/403 end the session
// (when `token` is still the one in memory) and give ended; no reply, another status or an
// unusable body give unchanged.
SyncOutcome sync_once(const AppHandle& app, const std::string& token);

// A refusal's record: the body's code and error when present, else "blocked" (403) / "expired"
// and "登录已失效，请重新登录。".
SessionEnded refusal(long status, std::string_view body);

// Ends the session when `token` is still the token in memory: log, forget it in memory, push the
// record (events::session_ended), then sign out (waited for). Nothing otherwise.
void end_session(const AppHandle& app, const std::string& token, const SessionEnded& record);

// Applies a configuration from a sync and pushes the page's record (events::remote_config) when
// it changed (or is the first).
void apply_config(const AppHandle& app, const api::ClientConfig& config);

// ---- remote commands

struct Ack {
  bool ok = false;
  std::string message;
  std::optional<json::Value> result;
  bool operator==(const Ack&) const = default;
};

// Runs one remote command (kinds compared exactly).
Ack run_command(const AppHandle& app, const std::string& token, const api::RemoteCommand& command);

// {"id","message","ok"} and "result" when there is one.
json::Value ack_body(std::int64_t id, const Ack& ack);

// The "upload_diagnostics" result: fresh diagnostics (null when building them failed), a fresh
// probe and the optimizer's state after it.
json::Value diagnostics_report(const AppHandle& app);

// Fetches the announcements with `token` and pushes them to the page (empty on failure).
void refresh_announcements(const AppHandle& app, const std::string& token);

// Un-minimises, shows and focuses the main window.
void bring_to_front(const AppHandle& app);

// ---- the event stream

// The opening is accepted only for status 200 with a content type of visible ASCII (and tabs)
// that begins with "text/event-stream".
bool accepts_stream(const platform::http::Response& head);

// The reason of a "nudge" event block ("command" when its data is unreadable: no object, a
// "reason" that is no text or is given twice), none for any other block.
std::optional<std::string> parse_nudge(std::string_view block);

// Received bytes cut into event blocks: a block ends with the first pair of line feeds.
class BlockBuffer {
 public:
  // Appends a chunk and takes out every complete block (decoded as UTF-8, invalid bytes replaced).
  std::vector<std::string> append(std::string_view chunk);
  // Bytes of the incomplete block held.
  std::size_t pending() const { return pending_.size(); }

 private:
  std::string pending_;
};

}  // namespace ovix::live
