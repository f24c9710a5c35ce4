#pragma once
// The fixed identity values of this build.
namespace ovix::identity {

inline constexpr const char* kVersion = "2.0.2";
inline constexpr const char* kPlatform = "darwin";
inline constexpr const char* kArch = "x86_64";

}  // namespace ovix::identity
