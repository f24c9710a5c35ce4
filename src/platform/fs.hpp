#pragma once
// Files the application writes: whole or not at all.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace ovix::files {

// Writes `bytes` to a new temporary file in the same folder, flushes it to disk and renames it
// over `path`, so a crash never leaves half a file. On failure the old file is untouched and
// the temporary file removed; the error is the system's text.
Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);

// A file that counts only once whole: written under a temporary name beside its destination
// (write_atomic's), then synced and renamed over it. What has not been committed is removed with
// the object, so the destination is the old file or the whole new one, never part of one. The
// temporary's name is short and its own (".ovix.tmp-" and 12 hexadecimal digits), so that any name
// the folder allows can be the destination's.
class StagedFile {
 public:
  // Makes the empty temporary beside `destination`; the error is the system's text.
  static Result<StagedFile> create(const std::filesystem::path& destination);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  const std::filesystem::path& destination() const { return destination_; }
  // Where the file is written until it is committed: by write(), or by another writer (the web
  // engine) after release().
  const std::filesystem::path& temporary() const { return temporary_; }
  Result<void> write(std::string_view bytes);
  // Closes our descriptor, for another writer to fill the temporary by its path.
  void release();
  // Syncs the temporary, renames it over the destination and syncs the folder. On failure the
  // temporary is removed and the destination left as it was; the error is the system's text.
  Result<void> commit();

 private:
  StagedFile(std::filesystem::path destination, std::filesystem::path temporary, int fd)
      : destination_(std::move(destination)), temporary_(std::move(temporary)), fd_(fd) {}

  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool pending_ = true;  // the temporary is still ours to remove
};

// Removes from `dir` what a write_atomic that never finished left there: regular files named like
// its temporaries (".<name>.tmp-" and 12 lower-case hexadecimal digits, as ours and older versions
// name them), nothing else. Run before anything writes to the folder; what cannot be removed stays.
void remove_stale_temporaries(const std::filesystem::path& dir);

// The longest name, in bytes, that `dir`'s file system allows; 255 when the system does not say.
std::size_t name_limit(const std::filesystem::path& dir);

// Makes `dir` and every folder missing on the way (mode 0777 less the umask), each synced in its
// parent once made, so that a power loss cannot take a folder away with what is later written and
// announced inside it. Folders already there are left as they are. The error is the system's text.
Result<void> make_folders(const std::filesystem::path& dir);

// Durability for what is announced as finished. A rename is durable only once its folder is
// synced, and a file's content only once the file is; a power loss may otherwise leave the new
// name with empty content. The errors are the system's text.
Result<void> sync_file(const std::filesystem::path& path);
Result<void> sync_folder(const std::filesystem::path& dir);
// Every regular file and every folder below `root`, and `root` itself, folders after their
// contents. Symbolic links are not followed (a link is part of its folder's entries).
Result<void> sync_tree(const std::filesystem::path& root);

// A data or configuration file as read.
struct FileRead {
  enum class Outcome {
    read,     // `bytes` holds the whole file
    missing,  // nothing there
    refused,  // something there that is not a file of ours to read: `reason` says why
  };
  Outcome outcome = Outcome::missing;
  std::string bytes;
  std::string reason;  // for the log: "not a regular file", "larger than 4096 bytes", the system's text

  bool ok() const { return outcome == Outcome::read; }
  bool refused() const { return outcome == Outcome::refused; }
};

// The whole content of the file at `path` when it is a regular file of at most `limit` bytes.
// Opened without blocking, so that a FIFO, a device or a folder in its place is refused at once,
// and never read past the limit, so that a huge file is refused without filling memory.
FileRead read_file(const std::filesystem::path& path, std::size_t limit);

// The data-folder fallback when the shell cannot resolve one: a private folder (mode 0700,
// owned by this user) below the system temporary folder, never the shared folder itself.
// Created when missing (and synced in the temporary folder); a name taken by something unsafe is
// passed over for a fresh folder, one for the whole process. A relative TMPDIR counts as none.
std::filesystem::path private_temp_dir();
// A real folder (not a link) of this user's own that no other user can reach.
bool is_private_dir(const std::filesystem::path& dir);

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
