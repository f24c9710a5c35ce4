// Timed TCP connects. Each attempt resolves afresh on the blocking pool and connects with its
// own time limit to the first address only, in that address's family.
#include "probe/probe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/runtime.hpp"
#include "probe/probe_system.hpp"
#include "probe/time.hpp"

namespace ovix::probe {

namespace {

// Bounded by `limit`; true once established.
bool connect_within(const sys::Address& a, std::chrono::milliseconds limit) {
  // The constructor starts the connect, which may already have succeeded or failed, in which case
  // the loop is skipped. The destructor closes the socket on return, so an established connection
  // is dropped too.
  sys::Connect connect(a);
  runtime::Deadline deadline(limit);
  // A wait leaves the state pending only when a signal cut it short; the loop then waits again for
  // what is left of the limit. After the deadline the wait is 0, and a poll that finds nothing
  // turns the state to failed.
  while (connect.state() == sys::Connect::State::pending) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining());
    // Round up so a sub-millisecond remainder still waits.
    int wait_ms = static_cast<int>(left.count()) + (deadline.expired() ? 0 : 1);
    connect.wait(std::chrono::milliseconds(deadline.expired() ? 0 : wait_ms));
  }
  return connect.state() == sys::Connect::State::connected;
}

std::uint32_t clamp_u32(double v) {
  // Written as a negation so that NaN gives 0 as well. Converting a double outside the target
  // range is undefined, hence both bounds are checked before the cast.
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::optional<std::uint32_t> connect_once(const std::string& host, std::uint16_t port,
                                          std::chrono::milliseconds limit) {
  sys::AddressPtr address;
  try {
    // get() holds the caller until the name is resolved; this time is not covered by limit.
    address = runtime::spawn_blocking([host, port] { return sys::resolve_first(host, port); }).get();
  } catch (...) {
    return std::nullopt;  // the blocking task failed
  }
  if (!address) return std::nullopt;
  // The clock starts after resolution, so the result measures the connect alone.
  auto started = runtime::Clock::now();
  if (!connect_within(*address, limit)) return std::nullopt;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(runtime::Clock::now() - started);
  return clamp_u32(static_cast<double>(elapsed.count()));
}

// Sorts its own copy, because summarize still needs the measured order for the jitter. For {13,
// 10} the mean 11.5 gives 12.
std::uint32_t median(std::vector<std::uint32_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  double mean = (static_cast<double>(values[mid - 1]) + static_cast<double>(values[mid])) * 0.5;
  return clamp_u32(std::round(mean));
}

NetworkSample summarize(const ProbeTarget& target, const std::vector<std::uint32_t>& times, std::string at) {
  NetworkSample s;
  s.at = std::move(at);
  const auto n = static_cast<std::uint32_t>(times.size());
  if (n > 0) s.latency_ms = median(times);
  // Rounded to one decimal: with 5 of 6 answered, 1/6 * 1000 is 166.7, rounded to 167, giving
  // 16.7.
  s.loss_pct =
      std::round((static_cast<double>(kAttempts) - n) / static_cast<double>(kAttempts) * 1000.0) / 10.0;
  // Jitter is the mean step between neighbouring successes and needs at least two; 20, 26, 23
  // gives (6 + 3) / 2 = 4.5, rounded to 5. A failed attempt leaves no gap, so its neighbours are
  // compared directly.
  if (n >= 2) {
    double sum = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
      sum += std::fabs(static_cast<double>(times[i]) - static_cast<double>(times[i - 1]));
    s.jitter_ms = clamp_u32(std::round(sum / static_cast<double>(n - 1)));
  }
  s.target = target.host + ":" + std::to_string(target.port);
  s.attempts = kAttempts;
  s.succeeded = n;
  return s;
}

NetworkSample probe_target(const ProbeTarget& target) {
  std::vector<std::uint32_t> times;
  for (std::uint32_t i = 0; i < kAttempts; ++i) {
    if (auto t = connect_once(target.host, target.port)) times.push_back(*t);
    if (i + 1 < kAttempts) runtime::sleep_for(kAttemptPause);
  }
  return summarize(target, times, now_iso());
}

const NetworkSample& pick_best(const std::vector<NetworkSample>& samples) {
  // Points into samples, so the returned reference lasts only as long as that vector. The strict
  // comparison keeps the earlier sample on a tie.
  const NetworkSample* best = nullptr;
  for (const auto& s : samples)
    if (s.latency_ms && (!best || *s.latency_ms < *best->latency_ms)) best = &s;
  return best ? *best : samples.front();
}

NetworkSample probe_best(const std::vector<ProbeTarget>& targets) {
  // pick_best reads the first sample when none has a latency, so an empty list has to be answered
  // before it.
  if (targets.empty()) {
    NetworkSample s;
    s.at = now_iso();
    s.loss_pct = 100.0;
    s.target = "none";
    return s;
  }
  std::vector<NetworkSample> samples;
  samples.reserve(targets.size());
  for (const auto& target : targets) samples.push_back(probe_target(target));
  // Returned by value: the chosen sample is copied before the local vector goes away.
  return pick_best(samples);
}

}  // namespace ovix::probe
