#pragma once
// Start at login on Linux desktops: an XDG autostart entry.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace ovix::platform {

// `dir` is the autostart folder ($XDG_CONFIG_HOME/autostart); the entry is `<identifier>.desktop`.
Result<void> set_autostart(const std::filesystem::path& dir, const std::string& identifier,
                           const std::string& name, const std::filesystem::path& executable, bool enabled);

// The desktop entry text; the path is quoted as the entry format asks.
std::string autostart_entry(const std::string& name, const std::filesystem::path& executable);

}  // namespace ovix::platform
