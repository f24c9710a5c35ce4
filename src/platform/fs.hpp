#pragma once
// Files the application writes: whole or not at all.
#include <filesystem>
#include <string>
#include <string_view>

#include "types/result.hpp"

namespace ovix::files {

// Writes `bytes` to a new temporary file in the same folder, flushes it to disk and renames it
// over `path`, so a crash never leaves half a file. On failure the old file is untouched and
// the temporary file removed; the error is the system's text.
Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);

// The whole content of a file.
Result<std::string> read_all(const std::filesystem::path& path);

// The data-folder fallback when the shell cannot resolve one: a private folder (mode 0700,
// owned by this user) below the system temporary folder, never the shared folder itself.
// Created when missing; a name taken by something unsafe is passed over for a fresh folder.
std::filesystem::path private_temp_dir();

}  // namespace ovix::files
