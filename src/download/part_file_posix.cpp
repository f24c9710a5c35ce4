// The partial file's system calls: open, size, gathered writes, close.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "download/part_file.hpp"

namespace ovix::download {
namespace {

std::string system_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

}  // namespace

std::optional<std::uint64_t> PartFile::open_existing(const std::filesystem::path& path) {
  close();
  // Without O_CREAT a missing file is a failure the caller sees, not a new empty file.
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // The close below may overwrite errno, from which the caller reads why fstat failed.
    const int err = errno;
    close();
    errno = err;
    return std::nullopt;
  }
  on_disk_ = static_cast<std::uint64_t>(st.st_size);
  buffer_.reserve(capacity_);
  return on_disk_;
}

std::optional<std::string> PartFile::open(const std::filesystem::path& path, bool append) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd_ < 0) return system_text(errno);
  struct stat st {};
  on_disk_ = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  buffer_.reserve(capacity_);
  return std::nullopt;
}

std::optional<std::string> PartFile::write_out(std::string_view first, std::string_view second,
                                               std::uint64_t& written) {
  iovec vec[2];
  int count = 0;
  // Empty parts are left out, so with nothing to write the loop is skipped and no system call is
  // made.
  for (auto part : {first, second})
    if (!part.empty()) vec[count++] = {const_cast<char*>(part.data()), part.size()};
  iovec* next = vec;
  while (count != 0) {
    const ssize_t n = ::writev(fd_, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_text(errno);
    // At least one byte was offered, so zero means no progress; reporting it as an I/O error keeps
    // the loop from spinning forever.
    if (n == 0) return system_text(EIO);
    written += static_cast<std::uint64_t>(n);
    // A short write: go on from the first byte that did not reach the file.
    for (auto left = static_cast<std::size_t>(n); left != 0;) {
      // With parts of 100 and 50 bytes and n = 120, the first step uses up the 100 and moves on,
      // the second takes 20, and 30 remain for the next writev.
      const std::size_t step = std::min(left, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + step;
      next->iov_len -= step;
      left -= step;
      if (next->iov_len == 0) {
        ++next;
        --count;
      }
    }
  }
  return std::nullopt;
}

void PartFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Buffered bytes are discarded, so a caller that wants them kept must flush() first; on_disk_
  // keeps its last value.
  buffer_.clear();
}

}  // namespace ovix::download
