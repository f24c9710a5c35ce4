// Probe wall time against the sum of its own parts, side by side on the same loopback targets:
// one probe_best run, then the same 6 connects per target timed one by one plus the fixed pauses.
// The difference is everything the probe spends beyond its connects (resolution, bookkeeping).
//
//   build/<dir>/bench/probe_bench [rounds]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/runtime.hpp"
#include "probe/probe.hpp"
#include "support/loopback_port.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ms = std::chrono::duration<double, std::milli>;

using Port = ovix::test::LoopbackPort;

// What the probe's own steps cost when timed one by one: each connect (with its resolution)
// plus the 120 ms pauses between the attempts of a target.
double parts_ms(const std::vector<ovix::ProbeTarget>& targets, double& connect_sum) {
  connect_sum = 0;
  double pauses = 0;
  for (const auto& t : targets) {
    for (std::uint32_t i = 0; i < ovix::probe::kAttempts; ++i) {
      auto t0 = Clock::now();
      (void)ovix::probe::connect_once(t.host, t.port);
      connect_sum += ms(Clock::now() - t0).count();
      if (i + 1 < ovix::probe::kAttempts) {
        ovix::runtime::sleep_for(ovix::probe::kAttemptPause);
        pauses += ms(ovix::probe::kAttemptPause).count();
      }
    }
  }
  return connect_sum + pauses;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  Port open_a(true, 4096), open_b(true, 4096), closed(false);
  struct Set {
    const char* name;
    std::vector<ovix::ProbeTarget> targets;
  };
  const Set sets[] = {
      {"two listening", {{"127.0.0.1", open_a.port(), {}}, {"127.0.0.1", open_b.port(), {}}}},
      {"closed then listening", {{"127.0.0.1", closed.port(), {}}, {"127.0.0.1", open_a.port(), {}}}},
      {"by name (localhost)", {{"localhost", open_a.port(), {}}, {"localhost", open_b.port(), {}}}},
  };
  std::printf("%-24s %12s %12s %12s %12s\n", "targets", "probe (ms)", "parts (ms)", "connects", "overhead");
  for (const Set& s : sets) {
    for (int r = 0; r < rounds; ++r) {
      auto t0 = Clock::now();
      (void)ovix::probe::probe_best(s.targets);
      double wall = ms(Clock::now() - t0).count();
      double connects = 0;
      double parts = parts_ms(s.targets, connects);
      std::printf("%-24s %12.2f %12.2f %12.3f %12.3f\n", s.name, wall, parts, connects, wall - parts);
    }
  }
  return 0;
}
