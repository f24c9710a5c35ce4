// Cutting the event stream into blocks when it arrives in the smallest pieces: one incomplete
// block of the pending limit's size (256 KiB), a byte at a time, a line feed every other byte, so
// that every byte could start the pair that ends a block and none does. Also a stream of complete
// blocks cut the same way, to show the cost stays linear when blocks do end.
//
//   build/<dir>/bench/live_split_bench [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "live/live.hpp"

namespace {

using ms = std::chrono::duration<double, std::milli>;

double cpu_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Run {
  double wall = 0;
  double cpu = 0;
  std::size_t blocks = 0;
  std::size_t pending = 0;
};

// Appends `input` one byte at a time to a fresh buffer.
Run split_bytewise(const std::string& input) {
  ovix::live::BlockBuffer buffer;
  Run r;
  const double c0 = cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  for (char ch : input) r.blocks += buffer.append(std::string_view(&ch, 1)).size();
  r.wall = ms(std::chrono::steady_clock::now() - t0).count();
  r.cpu = cpu_ms() - c0;
  r.pending = buffer.pending();
  return r;
}

void report(const char* name, const std::string& input, int rounds) {
  std::vector<double> wall, cpu;
  Run last;
  for (int i = 0; i < rounds; ++i) {
    last = split_bytewise(input);
    wall.push_back(last.wall);
    cpu.push_back(last.cpu);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("%-34s %9zu %7zu %9zu %9.2f %9.2f %9.2f %9.2f\n", name, input.size(), last.blocks, last.pending,
              wall.front(), wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::size_t size = 256 * 1024;

  std::string incomplete;
  while (incomplete.size() < size) incomplete += "a\n";

  // Nudge blocks of about 64 bytes, the same total size.
  std::string complete;
  while (complete.size() + 64 <= size)
    complete += "event: nudge\ndata: {\"reason\":\"command\"}\n: keep-alive\n\n";

  std::printf("%-34s %9s %7s %9s %9s %9s %9s %9s\n", "input, one byte per append", "bytes", "blocks",
              "pending", "min ms", "median ms", "max ms", "cpu ms");
  report("incomplete block, LF every 2nd", incomplete, rounds);
  report("complete blocks", complete, rounds);
  return 0;
}
