#pragma once
// What may stand where a data file should be: a FIFO that nobody writes (opening or reading it
// waits for a writer forever), a 1 GiB file (sparse: it costs the disk nothing), a folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ovix::test {

enum class Strange { fifo, huge, folder };

inline constexpr Strange kStrangeFiles[] = {Strange::fifo, Strange::huge, Strange::folder};

inline const char* name_of(Strange s) {
  switch (s) {
    case Strange::fifo:
      return "FIFO";
    case Strange::huge:
      return "1 GiB file";
    case Strange::folder:
      return "folder";
  }
  return "?";
}

// Puts `s` at `path` in place of whatever was there; false when the system would not.
inline bool put_strange(const std::filesystem::path& path, Strange s) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::remove_all(path, ec);
  switch (s) {
    case Strange::fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case Strange::huge: {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      bool ok = ::ftruncate(fd, off_t{1} << 30) == 0;
      ::close(fd);
      return ok;
    }
    case Strange::folder:
      return std::filesystem::create_directory(path, ec);
  }
  return false;
}

// Whether `path` now holds a regular file (what a save leaves in place of a FIFO or a huge file).
inline bool is_regular(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace ovix::test
