#pragma once
// The process-wide download record, shared by the transfer and the commands.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_handle.hpp"
#include "download/download.hpp"
#include "types/records.hpp"

namespace ovix::download::record {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

enum class StopReason : std::uint8_t { none = 0, pause = 1, cancel = 2 };

DownloadState idle_state();

// Applies `change` to the record's state and pushes a copy (events::push_download), unless
// `force` is false and the last emission was less than 250 ms ago. Nothing when there is no record.
void publish(const AppHandle& app, bool force, const std::function<void(DownloadState&)>& change);

// The start guard: when a record exists, no transfer runs and the status is not "requesting",
// marks a transfer as running with a fresh stop flag and answers the device id, that flag and
// what init() was given.
struct Claim {
  std::string device_id;
  StopFlag stop;
  Hooks hooks;
  Tuning tuning;
};
std::optional<Claim> claim_transfer();
// The transfer has ended: not running, no stop reason.
void release_transfer();

std::uint32_t resign_count();
StopReason stop_reason();

}  // namespace ovix::download::record
