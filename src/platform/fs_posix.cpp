// The file calls of fs.cpp and the folder lock on POSIX.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.hpp"
#include "platform/fs_system.hpp"

namespace ovix::files {
namespace sys {

std::string error_text(int err) {
  return std::strerror(err);
}

bool is_absent(int err) {
  // ENOTDIR means that a part on the way is no folder, as in "a.txt/b" where "a.txt" is a file, so
  // nothing can exist at that path.
  return err == ENOENT || err == ENOTDIR;
}

int create_new(const std::filesystem::path& path, int& fd) {
  // O_EXCL makes an existing name an error, even a dangling link, so nobody else's file is opened
  // or emptied.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? errno : 0;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take less than it was given: of 10 bytes perhaps 4, and the next round sends the
    // other 6. After EINTR nothing was written, and the same bytes are tried again.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int sync(int fd) {
  return ::fsync(fd) != 0 ? errno : 0;
}

int close(int fd) {
  // Not repeated on EINTR: Linux has already freed the descriptor by then, and its number may
  // belong to a file another thread just opened.
  return ::close(fd) != 0 ? errno : 0;
}

int rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
}

void remove(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

int sync_folder(const std::filesystem::path& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return errno;
  int err = ::fsync(dfd) != 0 ? errno : 0;
  ::close(dfd);
  return err;
}

long name_max(const std::filesystem::path& dir) {
  return ::pathconf(dir.c_str(), _PC_NAME_MAX);
}

int sync_path(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO without a writer from holding up the open, and O_NOFOLLOW makes a link
  // in the last place an error.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  return err;
}

int open_read(const std::filesystem::path& path, int& fd) {
  // Unlike sync_path this follows links, so a file reached through one can be read.
  fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? errno : 0;
}

int kind(int fd, FileKind& out) {
  struct stat st;
  // Asks the open descriptor and not the path, so the answer fits the file that is then read, even
  // if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return errno;
  out.regular = S_ISREG(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int read_some(int fd, char* out, std::size_t max, std::size_t& got) {
  for (;;) {
    ssize_t n = ::read(fd, out, max);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

unsigned user_id() {
  return ::geteuid();
}

bool make_private_dir(const std::filesystem::path& dir) {
  // mkdir fails on any existing name, links included, so true means that this call made the
  // folder.
  if (::mkdir(dir.c_str(), 0700) != 0) return false;
  ::chmod(dir.c_str(), 0700);  // whatever the umask left of it
  return true;
}

bool is_private_dir(const std::filesystem::path& dir) {
  struct stat st;
  // lstat looks at a link itself, which then fails the folder test. Of the mode, 0700 passes,
  // while 0750 leaves 050 under the mask and fails.
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<std::filesystem::path> make_unique_dir(std::string pattern) {
  // mkdtemp writes the chosen name over the X's in place, so `pattern` holds the new folder's path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return pattern;
}

}  // namespace sys

std::optional<FolderLock> FolderLock::try_take(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // flock belongs to the open folder, not to the process: a second open in this process is
  // refused as well.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return std::nullopt;
  }
  return FolderLock(fd);
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    // Closing gives up the lock held so far, before the other one is taken over.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace ovix::files
