// The main-loop watchdog of automation builds: a poll function around the main context's own.
#include "platform/linux/shell/loop_watch.hpp"

#if defined(OVIX_AUTOMATION)
#include <glib.h>

#include <cstdio>

namespace ovix::platform::gtk {

namespace {

// Used by the thread that runs the main context only, apart from set-up and tear-down.
struct Watch {
  GPollFunc own_poll = nullptr;
  std::FILE* report = nullptr;
  gint64 floor_us = 0;
  gint64 woke_us = 0;  // when the last wait for events ended; 0 before the first
  gint64 longest_us = 0;
};
Watch watch;

gint watched_poll(GPollFD* fds, guint nfds, gint timeout) {
  const gint64 now = g_get_monotonic_time();
  if (watch.woke_us) {
    const gint64 turn = now - watch.woke_us;
    if (turn > watch.longest_us) watch.longest_us = turn;
    if (turn >= watch.floor_us) {
      std::fprintf(watch.report, "%lld %lld\n", static_cast<long long>(now / 1000),
                   static_cast<long long>(turn / 1000));
      std::fflush(watch.report);
    }
  }
  gint ready = watch.own_poll(fds, nfds, timeout);
  watch.woke_us = g_get_monotonic_time();
  return ready;
}

}  // namespace

LoopWatch::LoopWatch(const std::filesystem::path& report, std::chrono::milliseconds floor) {
  if (watch.report) return;
  std::FILE* file = std::fopen(report.c_str(), "a");
  if (!file) return;
  GMainContext* context = g_main_context_default();
  watch = Watch{g_main_context_get_poll_func(context), file,
                static_cast<gint64>(std::chrono::microseconds(floor).count()), 0, 0};
  g_main_context_set_poll_func(context, &watched_poll);
  ok_ = true;
}

LoopWatch::~LoopWatch() {
  if (!ok_) return;
  g_main_context_set_poll_func(g_main_context_default(), watch.own_poll);
  std::fclose(watch.report);
  watch = Watch{};
}

std::chrono::microseconds LoopWatch::longest() const {
  return std::chrono::microseconds(watch.longest_us);
}

}  // namespace ovix::platform::gtk
#endif
