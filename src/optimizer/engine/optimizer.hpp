#pragma once
// The network optimizer: its state machine, last sample, probe targets, current session and
// which channel it drives (the demo channel "mock" or the extension channel through ovixctl).
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "json/value.hpp"
#include "optimizer/engine/ctl.hpp"
#include "platform/runtime.hpp"
#include "probe/targets.hpp"
#include "types/records.hpp"

namespace ovix {

namespace optimizer {

inline constexpr const char* kExtensionAdapter = "halvo-netext-v1";
inline constexpr const char* kMockAdapter = "mock";

// The default message each state shows when a transition names none.
const char* default_message(OptimizeState state);

// Waits of a start and the control program's time limit; tests shorten them.
struct Timing {
  std::chrono::milliseconds demo_start{900};
  std::chrono::milliseconds status_delay{1200};
  std::chrono::milliseconds ctl_limit = kCtlTimeLimit;
};

// Points where a test holds an operation up to widen its race with another. The program leaves
// them empty.
struct Hooks {
  // A start has taken the channel kind it will drive.
  std::function<void()> kind_taken;
  // cancel_start() has cancelled the start in progress; its caller has not taken the gate yet.
  std::function<void()> start_cancelled;
};

struct Inner {
  std::optional<NetworkSample> sample;
  std::vector<ProbeTarget> targets;
  std::optional<std::string> since;
  std::optional<std::string> stopped_at;
  std::optional<std::string> session_id;
  std::string status_message;
  bool extension_kind = false;
  bool real_link = false;
  OptimizeState state = OptimizeState::idle;
  // The control program was told "start" and no "stop" has run since: whatever the state shows
  // meanwhile (a cancelled start's error, a probe's idle), the next stop stops it.
  bool extension_may_run = false;
};

}  // namespace optimizer

class Optimizer {
 public:
  explicit Optimizer(bool extension_kind);
  Optimizer(const Optimizer&) = delete;
  Optimizer& operator=(const Optimizer&) = delete;

  // A consistent snapshot for the UI, taken under one holding of the state lock.
  OptimizeStatus status() const;

  void transition(OptimizeState state, std::optional<std::string> message = std::nullopt);
  // True when the kind changed: only while idle, and the extension kind only with a control
  // program on disk.
  bool set_kind(bool extension_kind);
  // An empty list is ignored.
  void set_targets(std::vector<ProbeTarget> targets);
  void set_ovixctl_path(std::optional<std::string> path);
  std::optional<std::string> ovixctl() const;
  void set_timing(optimizer::Timing timing);
  void set_hooks(optimizer::Hooks hooks);

  // Probe, start and stop are serialised: each waits for one in progress to finish, so a stop
  // that comes during a start runs after it and always has the last word. A stop first cancels
  // the start, so it waits only as long as the start takes to give up.

  // Runs `fn` while no other probe, start or stop runs; the command bodies wrap an operation and
  // its after-steps (intent write, push) in it, so those land in the same order as the operations.
  template <class F>
  auto exclusively(F&& fn) {
    std::lock_guard gate(op_gate_);
    return fn();
  }

  // Measures the targets; moves through probing to idle unless optimization is active.
  NetworkSample probe();
  // Success with the session id (the current one when already active), or the user text of the
  // failure, which is also the error state's message.
  Result<std::optional<std::string>> start(const std::string& token, const json::Value& channel_config);
  // Ends up idle whatever the control program answers; answers the session id that was open.
  // Cancels a start in progress first. Runs the control program's stop whenever a start has told
  // it to start since the last stop, also when the state shows idle by then.
  std::optional<std::string> stop();
  // Ends a start in progress at once: its control-program run is killed and reaped, its waits
  // are cut short and it fails in the error state. Callers that hold the sequencing gate around
  // a stop call this before they take it.
  void cancel_start();

 private:
  Result<std::optional<std::string>> start_netext(const std::string& token, const json::Value& channel_config,
                                                  const runtime::CancelToken& cancel);
  Result<std::optional<std::string>> fail_start(std::string text);
  // The caller holds state_mu_.
  void transition_locked(OptimizeState state, std::optional<std::string> message, std::string since);
  Result<std::optional<std::string>> cancelled_start();
  optimizer::Timing timing() const;
  optimizer::Hooks hooks() const;

  mutable std::mutex state_mu_;  // guards inner_ and start_cancel_
  optimizer::Inner inner_;
  runtime::CancelToken start_cancel_;  // the current (or last) start's
  mutable std::mutex path_mu_;         // guards ctl_path_, timing_ and hooks_
  std::optional<std::string> ctl_path_;
  optimizer::Timing timing_;
  optimizer::Hooks hooks_;
  // Sequencing gate of the multi-step operations (re-entered by exclusively()); it guards no data.
  std::recursive_mutex op_gate_;
};

}  // namespace ovix
