#pragma once
// The figures a bench reports of its rounds: the least, the median and the most.
#include <algorithm>
#include <vector>

namespace ovix::bench {

struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace ovix::bench
