#pragma once
// Unpacking an update archive: a tar file, plain or compressed, into an empty folder.
// Only files, folders and symbolic links with plain relative names are written; nothing is
// written through a symbolic link and nothing outside the folder.
#include <filesystem>

#include "base/result.hpp"

namespace ovix::app_update {

// Unpacks `package` into `dest` (which must exist, and may lie below a symbolic link); the error
// is the user's text (what exactly was wrong goes to the log).
Result<void> unpack(const std::filesystem::path& package, const std::filesystem::path& dest);

}  // namespace ovix::app_update
