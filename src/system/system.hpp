#pragma once
// System tools as child processes, and the device identifier.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace ovix::system {

// macOS behaviour: these tools exist on macOS only; here a run of one fails to start and every
// caller takes that as the tool's "no" (tests put fakes in their place).
// Paths of the macOS tools the program runs. The application hands its table to whatever runs
// them (AppContext::tools); tests point it at fake executables.
struct ToolPaths {
  std::string open = "/usr/bin/open";
  std::string mdfind = "/usr/bin/mdfind";
  std::string defaults = "/usr/bin/defaults";
  std::string plutil = "/usr/bin/plutil";
  std::string ioreg = "/usr/sbin/ioreg";
  std::string ditto = "/usr/bin/ditto";
  std::string hdiutil = "/usr/bin/hdiutil";
  std::string sw_vers = "/usr/bin/sw_vers";
};

struct ToolResult {
  bool success = false;  // started, exited normally with status 0
  std::string stdout_text;
  std::string stderr_text;
};

// Runs `program` (an absolute path) with `args`, no shell, stdin empty, both outputs captured
// and decoded as lossy UTF-8, nothing trimmed. No time limit. A tool that cannot be started
// gives success false, empty stdout and the system's error text as stderr. Never fails.
ToolResult run(const std::string& program, const std::vector<std::string>& args);

// Starts `program` with `args` without waiting for it (standard streams inherited); the child
// is reaped in the background. Fails with the system's error text when it cannot start.
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// The device identifier: a salted hash of the platform UUID that `tools.ioreg` reports, else the
// one stored in `dir`/device.json, else a new random v4 UUID which is then stored. Never fails.
std::string load_device_id(const std::filesystem::path& dir, const ToolPaths& tools);

}  // namespace ovix::system
