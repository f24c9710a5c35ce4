#pragma once
// Placeholder until the optimizer lands: the shape AppState relies on.
#include <optional>
#include <string>

#include "types/records.hpp"

namespace ovix {

class Optimizer {
 public:
  explicit Optimizer(bool extension_kind) : extension_(extension_kind) {}
  void set_ovixctl_path(std::optional<std::string> path) { path_ = std::move(path); }
  OptimizeStatus status() const { return {}; }

 private:
  bool extension_;
  std::optional<std::string> path_;
};

}  // namespace ovix
