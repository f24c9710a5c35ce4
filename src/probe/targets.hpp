#pragma once
// The latency probe's targets: the record the remote client configuration lists them in, and the
// built-in ones every new optimizer starts with.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace ovix {

// Only read (from the remote client configuration), never written.
struct ProbeTarget {
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> label;
  bool operator==(const ProbeTarget&) const = default;
};

constexpr auto json_form(json::Of<ProbeTarget>) {
  return json::record<ProbeTarget>("ProbeTarget", json::field("host", &ProbeTarget::host),
                                   json::field("port", &ProbeTarget::port),
                                   json::defaulted("label", &ProbeTarget::label));
}

}  // namespace ovix

namespace ovix::probe {

// Alibaba's and Tencent's public DNS resolvers on TCP 443, in that order; a new list each call.
std::vector<ProbeTarget> baseline_targets();

}  // namespace ovix::probe
