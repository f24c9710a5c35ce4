#include "base/guarded.hpp"
#include "platform/process.hpp"
#include "system/system.hpp"

namespace ovix::system {

ToolResult run(const std::string& program, const std::vector<std::string>& args) {
  process::Output out = process::run(program, args);
  if (!out.started()) return {false, "", out.error};
  return {out.success(), std::move(out.out), std::move(out.err)};
}

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  return process::spawn_detached(program, args);
}

}  // namespace ovix::system
