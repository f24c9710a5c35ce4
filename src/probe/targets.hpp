#pragma once
// The built-in probe targets every new optimizer starts with.
#include <vector>

#include "types/records.hpp"

namespace ovix::probe {

// Alibaba's and Tencent's public DNS resolvers on TCP 443, in that order; a new list each call.
std::vector<ProbeTarget> baseline_targets();

}  // namespace ovix::probe
