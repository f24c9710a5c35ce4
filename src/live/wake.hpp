#pragma once
// The live channel's wake-up: sign-in, a confirmed session query, sign-out and window focus
// signal it; the live task waits on it. One stored permit at most: a signal that comes while the
// task is busy ends its next wait at once, and several such signals count as one.
//
// The live task also waits on its event stream and its timers in the same wait, so the signal
// lets other sources (the stream reader) share its wake-up: they change their own state, then
// poke(); the task's wait_any() re-checks their state under the signal's lock.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/runtime.hpp"

namespace ovix::live {

class WakeSignal {
 public:
  using Clock = std::chrono::steady_clock;

  WakeSignal() = default;
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Never blocks for long; safe from any thread.
  void notify_one() {
    {
      std::lock_guard lock(mu_);
      permit_ = true;
    }
    cv_.notify_all();
  }

  // Waits for a permit and consumes it.
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return permit_; });
    permit_ = false;
  }

  // True when a permit was consumed, false on time-out.
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, timeout, [&] { return permit_; })) return false;
    permit_ = false;
    return true;
  }

  // Consumes the stored permit, if there is one.
  bool take() {
    std::lock_guard lock(mu_);
    bool had = permit_;
    permit_ = false;
    return had;
  }

  // Wakes a wait_any() so that it re-checks its `ready` state (changed by the caller before).
  void poke() {
    { std::lock_guard lock(mu_); }
    cv_.notify_all();
  }

  // Waits until `ready()` holds or the deadline has passed, leaving a stored permit alone.
  template <class Ready>
  bool wait_ready(Clock::time_point deadline, Ready ready) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, deadline, ready);
  }

  struct Seen {
    bool wake = false;   // a permit is stored (not consumed)
    bool ready = false;  // `ready()` held
  };

  // Waits until a permit is stored, `ready()` holds (it is evaluated under the signal's lock and
  // may take locks of its own) or the deadline has passed; consumes nothing.
  template <class Ready>
  Seen wait_any(std::optional<Clock::time_point> deadline, Ready ready) {
    std::unique_lock lock(mu_);
    auto done = [&] { return permit_ || ready(); };
    if (deadline)
      cv_.wait_until(lock, *deadline, done);
    else
      cv_.wait(lock, done);
    return {permit_, ready()};
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool permit_ = false;
};

}  // namespace ovix::live
