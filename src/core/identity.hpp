#pragma once
// The fixed identity values of this build.
#include "ovix_version.hpp"

namespace ovix::identity {

inline constexpr const char* kVersion = OVIX_VERSION;
// The product's macOS identity, sent as is from this build too.
inline constexpr const char* kPlatform = "darwin";
inline constexpr const char* kArch = "x86_64";

}  // namespace ovix::identity
