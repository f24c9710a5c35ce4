/*
 * Declares the calls that read and steer the installer download; those that act return no value,
 * so their effect is read from the DownloadState record.
 */
#pragma once
// The installer download commands.
#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "types/records.hpp"

namespace ovix::commands {

Result<DownloadState> get_download(const AppHandle& app);
Result<void> start_download(const AppHandle& app);
Result<void> pause_download(const AppHandle& app);
Result<void> cancel_download(const AppHandle& app);
Result<void> reveal_download(const AppHandle& app);
Result<void> open_download(const AppHandle& app);

}  // namespace ovix::commands
