#include "platform/fs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/crypto.hpp"

namespace ovix::files {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

bool write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A folder we may use privately: a real folder (not a link), ours, reachable by nobody else.
bool is_private_dir(const std::filesystem::path& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::filesystem::path tmp =
      dir / ("." + path.filename().string() + ".tmp-" + crypto::to_hex(crypto::random_bytes(6)));

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno_text(errno));
  int err = 0;
  if (!write_fully(fd, bytes))
    err = errno;
  else if (::fsync(fd) != 0)
    err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  }
  // Make the rename itself durable; a failure here leaves a whole file either way.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

FileRead read_file(const std::filesystem::path& path, std::size_t limit) {
  FileRead r;
  auto refuse = [&](std::string reason) {
    r.outcome = FileRead::Outcome::refused;
    r.reason = std::move(reason);
    r.bytes.clear();
    return std::move(r);
  };
  const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return r;
    return refuse(errno_text(errno));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return refuse(errno_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse("not a regular file");
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return refuse(too_large);
  }
  // The file may grow while it is read: one byte past the limit is enough to tell.
  r.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == r.bytes.size()) {
      if (got > limit) break;
      r.bytes.resize(std::min(limit + 1, std::max<std::size_t>(got * 2, 4096)));
    }
    ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return refuse(errno_text(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > limit) return refuse(too_large);
  r.bytes.resize(got);
  r.outcome = FileRead::Outcome::read;
  return r;
}

std::filesystem::path private_temp_dir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec || base.empty()) base = "/tmp";
  std::filesystem::path dir = base / ("ovix-optimizer-" + std::to_string(::geteuid()));
  if (::mkdir(dir.c_str(), 0700) == 0) {
    ::chmod(dir.c_str(), 0700);  // whatever the umask left of it
    return dir;
  }
  if (is_private_dir(dir)) return dir;
  // The name is taken by something we cannot trust: use a fresh folder of our own.
  std::string tmpl = (base / ("ovix-optimizer-" + std::to_string(::geteuid()) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) != nullptr) return tmpl;
  return dir;
}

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
