/*
 * Lets the application list the announcements and mark one or all of them read, reaching the
 * service and read state through the handle passed in.
 */
#pragma once
// The announcement commands.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "types/records.hpp"

namespace ovix::commands {

Result<std::vector<AnnouncementItem>> get_announcements(const AppHandle& app);
Result<void> mark_announcement_read(const AppHandle& app, std::int64_t id, const std::string& updated_at);
Result<void> mark_all_announcements_read(const AppHandle& app);

}  // namespace ovix::commands
