#pragma once
// System tools as child processes, and the device identifier.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/process.hpp"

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

// How a run may be cut short, and all it gave: the platform runner's own types, so that a caller
// that only wants the answer and one that must know how the tool ended hold the same result.
using RunOptions = process::Options;
using ToolResult = process::Output;

// The one process runner. Runs `program` (an absolute path; no PATH search) with `args`, no shell,
// stdin from /dev/null and no other descriptor of ours, both outputs captured and drained together
// and decoded as lossy UTF-8, nothing trimmed; the child inherits the environment and working
// folder. Blocks until the child has exited and both pipes are closed, or until the time limit has
// passed or the run was cancelled (no limit unless `options` sets one): a run cut short is killed
// with its process group and keeps what it wrote. The child is always reaped. A tool that cannot
// be started (also one with a NUL byte in its path or an argument) ends not_started, success()
// false, with empty stdout and the system's error text as stderr. Never fails.
ToolResult run(const std::string& program, const std::vector<std::string>& args,
               const RunOptions& options = {});

// Starts `program` with `args` without waiting for it (the standard streams inherited, no other
// descriptor); the child is reaped in the background. Fails with the system's error text when it
// cannot start.
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// The device identifier: a salted hash of the platform UUID that `tools.ioreg` reports, else the
// one stored in `dir`/device.json, else a new random v4 UUID which is then stored. Never fails.
std::string load_device_id(const std::filesystem::path& dir, const ToolPaths& tools);

}  // namespace ovix::system
