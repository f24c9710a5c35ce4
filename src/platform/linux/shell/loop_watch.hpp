#pragma once
// The automation build's main-loop watchdog: it times every turn of the default main context, from
// the end of one wait for events to the start of the next, that is for as long as the loop could
// not look at new input. Each turn of at least the floor is written to a report file as one line
// "<monotonic time at its end, ms> <length, ms>", which the end-to-end tests read. Release builds
// (OVIX_AUTOMATION off) have none of it.
#if defined(OVIX_AUTOMATION)
#include <chrono>
#include <filesystem>

namespace ovix::platform::gtk {

class LoopWatch {
 public:
  static constexpr std::chrono::milliseconds kFloor{20};

  // Watches from the next turn on; only one watch at a time. A report that cannot be opened
  // leaves the loop unwatched (ok() false).
  explicit LoopWatch(const std::filesystem::path& report, std::chrono::milliseconds floor = kFloor);
  // Hands the main context its own poll back.
  ~LoopWatch();
  LoopWatch(const LoopWatch&) = delete;
  LoopWatch& operator=(const LoopWatch&) = delete;

  bool ok() const { return ok_; }
  // The longest turn so far (main thread only).
  std::chrono::microseconds longest() const;

 private:
  bool ok_ = false;
};

}  // namespace ovix::platform::gtk
#endif
