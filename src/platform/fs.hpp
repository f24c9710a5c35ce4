#pragma once
// Files the application writes: whole or not at all.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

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

// An advisory lock on a folder, held while this object lives. Every other taker, in this process
// or another, finds it taken; it goes with the process however that ends.
class FolderLock {
 public:
  // Takes the lock without waiting. None when it is taken, or when `dir` is not a folder (a
  // symbolic link is not followed).
  static std::optional<FolderLock> try_take(const std::filesystem::path& dir);

  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace ovix::files
