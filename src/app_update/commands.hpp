/*
 * Declares the page's check and install calls, which take the app's handle and report failure
 * through Result.
 */
#pragma once
// The update commands.
#include <optional>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "types/records.hpp"

namespace ovix::commands {

Result<std::optional<AppUpdateInfo>> app_update_check(const AppHandle& app);
Result<void> app_update_install(const AppHandle& app);

}  // namespace ovix::commands
