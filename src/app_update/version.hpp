#pragma once
// Versions as MAJOR.MINOR.PATCH with an optional "-pre.release" part and optional "+build"
// metadata (ignored), ordered the semantic-versioning way: 1.4.0 < 1.5.0-beta.1 < 1.5.0.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovix::app_update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // empty: a release
};

std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as `a` comes before, equals or follows `b`.
int compare(const Version& a, const Version& b);

}  // namespace ovix::app_update
