#pragma once
// A bare application context over a test's shell, with no module state made yet.
#include <memory>

#include "core/app_handle.hpp"

namespace ovix::test {

inline std::shared_ptr<AppContext> context_with(platform::Shell& shell) {
  auto ctx = std::make_shared<AppContext>();
  ctx->shell = &shell;
  return ctx;
}

}  // namespace ovix::test
