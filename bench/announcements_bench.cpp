// "Mark all read" at 1,000, 10,000 and 100,000 new announcements: each round starts from an
// empty read state in a fresh folder and times ReadState::mark_all_read (keys, lookups, the
// trim to 300 and the file written through a temporary file). Linear growth keeps ten times the
// items under twelve times the time. Then one mark as the at-once command makes it, on the
// caller's thread.
//
//   build/<dir>/bench/announcements_bench [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "announcements/announcements.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<ovix::AnnouncementItem> items(int n) {
  std::vector<ovix::AnnouncementItem> v;
  v.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    v.push_back(ovix::AnnouncementItem{i, "标题", "正文", "markdown", "info", "2026-12-14T08:00:00Z", false});
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  char pattern[] = "/tmp/ovix-bench-ann-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  std::filesystem::path dir(pattern);
  std::vector<double> medians;
  std::printf("mark all read, %d rounds      min ms  median ms     max ms\n", rounds);
  for (int n : {1'000, 10'000, 100'000}) {
    auto list = items(n);
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
      std::filesystem::remove(dir / ovix::announcements::kFileName);
      ovix::announcements::ReadState read(dir);
      auto t0 = Clock::now();
      read.mark_all_read(list);
      read.flush();  // the write happens off the caller's thread
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    medians.push_back(times[times.size() / 2]);
    std::printf("%7d items              %10.2f %10.2f %10.2f\n", n, times.front(), medians.back(),
                times.back());
  }
  std::printf("median ratio 10k / 1k: %.2f, 100k / 10k: %.2f (linear: at most 12)\n", medians[1] / medians[0],
              medians[2] / medians[1]);

  // One new key as the at-once command marks it, timed on the caller's thread (the main loop's, in
  // the program): 50 marks into a state of 300 keys, each followed by a pause that lets the file be
  // written before the next.
  std::vector<double> marks;
  ovix::announcements::ReadState read(dir);
  read.mark_all_read(items(300));
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto t0 = Clock::now();
    read.mark_read(1'000'000 + i, "2026-12-14T08:00:00Z");
    marks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  read.flush();
  std::sort(marks.begin(), marks.end());
  std::printf("one mark on the caller's thread %6.3f %10.3f %10.3f\n", marks.front(), marks[marks.size() / 2],
              marks.back());
  std::filesystem::remove_all(dir);
  return 0;
}
