#pragma once
// The two update commands.
#include <cstdint>
#include <string>

#include "core/answer.hpp"
#include "core/app_handle.hpp"

namespace ovix::commands {

Answer app_update_check(const AppHandle& app);    // task
Answer app_update_install(const AppHandle& app);  // task

}  // namespace ovix::commands
