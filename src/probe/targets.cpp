/*
 * Supplies two fixed targets as IP literals, which need no DNS lookup.
 */
#include "probe/targets.hpp"

namespace ovix::probe {

std::vector<ProbeTarget> baseline_targets() {
  return {
      ProbeTarget{"223.5.5.5", 443, "阿里公共 DNS"},
      ProbeTarget{"119.29.29.29", 443, "腾讯公共 DNS"},
  };
}

}  // namespace ovix::probe
