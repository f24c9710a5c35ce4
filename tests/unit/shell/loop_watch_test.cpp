// The automation build's main-loop watchdog on a plain main context: a turn that holds the loop
// is reported with its length and the monotonic time it ended; quick turns are not.
#include "platform/linux/shell/loop_watch.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_tools.hpp"

namespace ovix {
namespace {

using namespace std::chrono_literals;

#if defined(OVIX_AUTOMATION)
TEST(LoopWatch, ReportsTheTurnThatHeldTheLoop) {
  test::TempDir tmp;
  const auto report = tmp.path() / "turns.txt";
  const long long before_ms = g_get_monotonic_time() / 1000;
  {
    platform::gtk::LoopWatch watch(report);
    ASSERT_TRUE(watch.ok());
    // Quick turns for a while, then one that holds the loop for 150 ms, then quick ones again.
    int ticks = 0;
    guint tick = g_timeout_add(
        5,
        +[](gpointer data) -> gboolean {
          ++*static_cast<int*>(data);
          return G_SOURCE_CONTINUE;
        },
        &ticks);
    while (ticks < 10) g_main_context_iteration(nullptr, TRUE);
    g_idle_add(
        +[](gpointer) -> gboolean {
          std::this_thread::sleep_for(150ms);
          return G_SOURCE_REMOVE;
        },
        nullptr);
    while (ticks < 20) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    EXPECT_GE(watch.longest(), 150ms);
    EXPECT_LT(watch.longest(), 1000ms);
  }
  const long long after_ms = g_get_monotonic_time() / 1000;

  auto lines = [&] {
    std::vector<std::pair<long long, long long>> out;  // (end, length) in ms
    std::ifstream in(report);
    for (long long end_ms, length_ms; in >> end_ms >> length_ms;) out.emplace_back(end_ms, length_ms);
    return out;
  };
  const auto turns = lines();
  std::pair<long long, long long> longest{0, 0};
  for (const auto& t : turns) {
    EXPECT_GE(t.second, platform::gtk::LoopWatch::kFloor.count());
    if (t.second > longest.second) longest = t;
  }
  EXPECT_GE(longest.second, 150);
  EXPECT_LT(longest.second, 1000);
  // On the monotonic clock that the end-to-end tests read too.
  EXPECT_GE(longest.first, before_ms + 150);
  EXPECT_LE(longest.first, after_ms);

  // Once the watch is gone the context polls as before and nothing more is written.
  g_idle_add(
      +[](gpointer) -> gboolean {
        std::this_thread::sleep_for(50ms);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  for (int i = 0; i < 3; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(lines().size(), turns.size());
}
#endif

}  // namespace
}  // namespace ovix
