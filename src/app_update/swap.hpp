#pragma once
// Putting the new bundle in the installed one's place so that, stopped at any point, the installed
// path holds a whole bundle, the old one or the new one, or start-up can put the old one back
// (recovery.hpp).
//
// The new bundle is synced to disk, files and folders, before anything points at it. Then it is
// exchanged with the installed one in one step, or, where the file system has no such step, the
// installed one is renamed aside and the new one in. The folder is synced before the old bundle
// is removed, so that a power loss cannot take the swap back after the old bundle has gone.
#include <filesystem>
#include <optional>
#include <system_error>

#include "app_update/update_error.hpp"

namespace ovix::app_update {

// Swaps two paths in one step; the system's error otherwise.
std::error_code exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);
// The error of a file system that cannot exchange (EINVAL, ENOSYS, ENOTSUP).
bool exchange_refused(std::error_code ec);

// Puts `fresh`, unpacked in the locked staging folder `staging_dir`, at `bundle` and removes the
// old bundle. On failure `bundle` is as it was (or, where even putting it back failed, aside for
// the next start to put back).
std::optional<UpdateError> swap_in(const std::filesystem::path& fresh, const std::filesystem::path& bundle,
                                   const std::filesystem::path& staging_dir);

}  // namespace ovix::app_update
