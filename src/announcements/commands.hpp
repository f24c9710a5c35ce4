#pragma once
// The announcement commands.
#include <cstdint>
#include <string>

#include "core/answer.hpp"
#include "core/app_handle.hpp"

namespace ovix::commands {

Answer get_announcements(const AppHandle& app);  // task
Answer mark_announcement_read(const AppHandle& app, std::int64_t id,
                              const std::string& updated_at);  // at once
Answer mark_all_announcements_read(const AppHandle& app);      // task

}  // namespace ovix::commands
