#pragma once
// The installer download commands.
#include <cstdint>
#include <string>

#include "core/answer.hpp"
#include "core/app_handle.hpp"

namespace ovix::commands {

Answer get_download(const AppHandle& app);     // at once
Answer start_download(const AppHandle& app);   // task
Answer pause_download(const AppHandle& app);   // at once
Answer cancel_download(const AppHandle& app);  // task
Answer reveal_download(const AppHandle& app);  // at once
Answer open_download(const AppHandle& app);    // at once

}  // namespace ovix::commands
