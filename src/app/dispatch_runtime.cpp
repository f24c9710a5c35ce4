/*
 * Supplies the dispatcher with the runtime's task pool, through one Spawn built on the first call.
 */
#include "app/dispatch.hpp"
#include "platform/runtime.hpp"

namespace ovix {

bool dispatch_command(const AppHandle& app, platform::CommandCall& call) {
  static const Spawn pool = [](std::function<void()> task) { runtime::spawn(std::move(task)); };
  return dispatch_command(app, call, pool);
}

}  // namespace ovix
