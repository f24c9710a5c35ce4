#pragma once
// The async runtime: a task pool for command bodies and long-lived tasks, a blocking pool
// for short blocking work, a one-permit notifier and cancellable sleeps.
#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace ovix::runtime {

// Runs `task` on the task pool; never awaited. Long-blocking tasks (an event stream, a download)
// may hold a pool thread: the pool is sized for that.
void spawn(std::function<void()> task);

// Runs `work` on the blocking pool and hands back its result.
template <class F>
auto spawn_blocking(F work) -> std::future<decltype(work())>;

// One stored permit at most: notify_one() wakes a waiter, or ends the next wait at once.
class Notify {
 public:
  Notify();
  ~Notify();
  void notify_one();
  void wait();
  // Returns true when woken by a permit, false on time-out.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovix::runtime
