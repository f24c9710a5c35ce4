/*
 * Passes both calls unchanged to the process layer, so device and game code share one way to start
 * tools.
 */
#include "platform/process.hpp"
#include "system/system.hpp"

namespace ovix::system {

ToolResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  return process::run(program, args, options);
}

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  return process::spawn_detached(program, args);
}

}  // namespace ovix::system
