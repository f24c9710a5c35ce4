#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ovix::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, ManyLongBlockingTasksRunAtOnce) {
  // Event streams and downloads each hold a pool thread; twenty of them must not starve the pool.
  constexpr int count = 20;
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  bool release = false;
  for (int i = 0; i < count; ++i)
    spawn([&] {
      std::unique_lock lock(mu);
      ++running;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
      --running;
      cv.notify_all();
    });
  std::unique_lock lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return running == count; })) << running << " of " << count;
  release = true;
  cv.notify_all();
  cv.wait(lock, [&] { return running == 0; });
}

TEST(Runtime, ThrowingTaskEndsOnlyItselfAndBlockingResultsArrive) {
  spawn([] { throw std::runtime_error("boom"); });
  auto value = spawn_blocking([] { return 41 + 1; });
  EXPECT_EQ(value.get(), 42);
  auto failing = spawn_blocking([]() -> int { throw std::runtime_error("bad"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
  std::promise<void> done;
  spawn([&] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST(CancelToken, CancelEndsSleepEarly) {
  CancelToken token;
  auto start = Clock::now();
  EXPECT_FALSE(sleep_for(20ms, token));
  EXPECT_GE(Clock::now() - start, 20ms);

  std::thread canceller([token] {
    std::this_thread::sleep_for(30ms);
    token.cancel();
  });
  start = Clock::now();
  EXPECT_TRUE(sleep_for(10s, token));
  EXPECT_LT(Clock::now() - start, 5s);
  canceller.join();
  EXPECT_TRUE(token.cancelled());
  EXPECT_TRUE(sleep_for(10s, token));  // already cancelled: returns at once
}

TEST(Deadline, RemainingNeverNegative) {
  Deadline d(0ms);
  EXPECT_TRUE(d.expired());
  EXPECT_EQ(d.remaining(), Clock::duration::zero());
  EXPECT_FALSE(Deadline(1h).expired());
}

}  // namespace
}  // namespace ovix::runtime
