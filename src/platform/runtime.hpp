#pragma once
// The async runtime: a task pool for command bodies and long-lived tasks, a blocking pool
// for short blocking work and cancellable sleeps.
#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace ovix::runtime {

using Clock = std::chrono::steady_clock;

// Gives every thread's heap one arena; call first thing, before any thread starts. A task that
// builds a large answer (thousands of announcements) frees it into its thread's arena, where it
// stays cached for the next: with the allocator's default of an arena a thread, each pool thread
// would keep one such answer's worth for good.
void limit_heap_arenas();

// Runs `task` on the task pool; never awaited. Long-blocking tasks (an event stream, a download)
// may hold a pool thread: the pool is sized for that. An exception escaping the task ends only
// that task (it is logged).
void spawn(std::function<void()> task);

// Runs `work` on the blocking pool (no result, not awaited).
void post_blocking(std::function<void()> work);

// Runs `work` on the blocking pool and hands back its result. An exception thrown by `work`
// is rethrown by the future's get().
template <class F>
auto spawn_blocking(F work) -> std::future<decltype(work())> {
  using R = decltype(work());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
  auto future = task->get_future();
  post_blocking([task] { (*task)(); });
  return future;
}

// A shared cancel flag: copies share one state. cancel() wakes every sleep_for() on it.
class CancelToken {
 public:
  CancelToken();
  void cancel() const;
  bool cancelled() const;
  // Blocks until cancelled or the time has passed; true when cancelled.
  bool wait_for(Clock::duration duration) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Sleeps the calling thread.
void sleep_for(Clock::duration duration);

// Sleeps until the time has passed or the token is cancelled.
// Returns true when cancelled (also when it was cancelled before the call).
[[nodiscard]] bool sleep_for(Clock::duration duration, const CancelToken& token);

// A point in time by which some work must end.
class Deadline {
 public:
  explicit Deadline(Clock::duration from_now) : at_(Clock::now() + from_now) {}
  Clock::time_point at() const { return at_; }
  bool expired() const { return Clock::now() >= at_; }
  // Time left, never negative.
  Clock::duration remaining() const {
    auto left = at_ - Clock::now();
    return left > Clock::duration::zero() ? left : Clock::duration::zero();
  }

 private:
  Clock::time_point at_;
};

}  // namespace ovix::runtime
