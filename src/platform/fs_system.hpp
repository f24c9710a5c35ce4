#pragma once
// The system's side of fs.cpp (fs_posix.cpp). A call that can fail answers 0 or the system's error
// number; a file is its descriptor.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovix::files::sys {

std::string error_text(int err);
// The error of opening something that is not there (nor a folder on its way).
bool is_absent(int err);

// A new file for writing (mode 0666 less the umask); fails when the name is taken.
int create_new(const std::filesystem::path& path, int& fd);
int write_all(int fd, std::string_view bytes);
int sync(int fd);
int close(int fd);
int rename(const std::filesystem::path& from, const std::filesystem::path& to);
void remove(const std::filesystem::path& path);
// Makes a rename in `dir` durable, as far as the system lets it.
int sync_folder(const std::filesystem::path& dir);
// Opens `path` (a file or a folder, not through a link) and syncs it.
int sync_path(const std::filesystem::path& path);

// The longest name `dir`'s file system allows, in bytes; 0 or less when the system does not say.
long name_max(const std::filesystem::path& dir);

// Opened for reading without blocking and without becoming a controlling terminal.
int open_read(const std::filesystem::path& path, int& fd);
struct FileKind {
  bool regular = false;
  std::uint64_t size = 0;
};
int kind(int fd, FileKind& out);
// Up to `max` bytes; `got` 0 at the end of the file. A signal does not end the call.
int read_some(int fd, char* out, std::size_t max, std::size_t& got);

unsigned user_id();
// Creates `dir` with mode 0700 whatever the umask; false when it cannot (it may be there).
bool make_private_dir(const std::filesystem::path& dir);
// A real folder (not a link), ours, reachable by nobody else.
bool is_private_dir(const std::filesystem::path& dir);
// A fresh folder of mode 0700 named after `pattern`, whose last six characters are "XXXXXX".
std::optional<std::filesystem::path> make_unique_dir(std::string pattern);

}  // namespace ovix::files::sys
