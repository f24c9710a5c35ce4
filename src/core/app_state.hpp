#pragma once
// The one application state, registered by set-up and shared by every command and task.
#include <atomic>
#include <optional>
#include <string>

#include "base/guarded.hpp"
#include "json/value.hpp"
#include "optimizer/engine/optimizer.hpp"
#include "types/records.hpp"

namespace ovix {

struct AppState {
  AppState(std::string device_id_, bool extension_kind, bool pinned)
      : device_id(std::move(device_id_)), optimizer(extension_kind), optimizer_kind_pinned(pinned) {}

  const std::string device_id;
  Optimizer optimizer;
  Guarded<std::optional<AccountInfo>> current_account;
  Guarded<json::Value> channel_config{json::Value::object()};
  Guarded<std::optional<Diagnostics>> last_diagnostics;
  const bool optimizer_kind_pinned;
  std::atomic<bool> focus_busy{false};
};

}  // namespace ovix
