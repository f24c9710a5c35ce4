#pragma once
// The latency probe: timed plain TCP connects to each target, condensed into one NetworkSample.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "probe/targets.hpp"
#include "types/records.hpp"

namespace ovix::probe {

inline constexpr std::uint32_t kAttempts = 6;
inline constexpr std::chrono::milliseconds kConnectLimit{1500};
inline constexpr std::chrono::milliseconds kAttemptPause{120};

// One attempt: resolves host:port on the blocking pool (afresh each time), connects to the first
// address only, in that address's family, within `limit`, and closes at once. Answers the
// connect time in whole milliseconds, or none for any failure.
std::optional<std::uint32_t> connect_once(const std::string& host, std::uint16_t port,
                                          std::chrono::milliseconds limit = kConnectLimit);

// Six attempts one after another with a pause between them, condensed by `summarize`.
NetworkSample probe_target(const ProbeTarget& target);

// Measures every target in order, never two at once, and picks the lowest latency (the earlier
// target on a tie); none answering gives the first target's sample, an empty list the "none" sample.
NetworkSample probe_best(const std::vector<ProbeTarget>& targets);

// The choice of probe_best among samples in target order: the lowest latency, the earlier on a
// tie, else the first sample. `samples` must not be empty.
const NetworkSample& pick_best(const std::vector<NetworkSample>& samples);

// The figures of one target from its successful connect times, in the order measured.
NetworkSample summarize(const ProbeTarget& target, const std::vector<std::uint32_t>& times, std::string at);

// Median, the mean of the two middle values rounded half away from zero; 0 for none.
std::uint32_t median(std::vector<std::uint32_t> values);

}  // namespace ovix::probe
