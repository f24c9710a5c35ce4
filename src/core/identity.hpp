#pragma once
// The fixed identity values of this build.
#include "ovix_version.hpp"

namespace ovix::identity {

inline constexpr const char* kVersion = OVIX_VERSION;
inline constexpr const char* kPlatform = "darwin";
inline constexpr const char* kArch = "x86_64";

}  // namespace ovix::identity
