#include "download/part_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace ovix::download {
namespace {

std::string system_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

}  // namespace

PartFile::PartFile(std::size_t buffer_size) : capacity_(std::max<std::size_t>(buffer_size, 1)) {}

PartFile::~PartFile() {
  close();
}

std::optional<std::uint64_t> PartFile::open_existing(const std::filesystem::path& path) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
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

std::optional<std::string> PartFile::write(std::string_view bytes) {
  while (buffer_.size() + bytes.size() >= capacity_) {
    const std::size_t take = capacity_ - buffer_.size();
    if (buffer_.empty()) {
      // A whole buffer's worth straight from the piece.
      if (auto failed = write_out(bytes.substr(0, take))) return failed;
    } else {
      buffer_.append(bytes.substr(0, take));
      if (auto failed = flush()) return failed;
    }
    bytes.remove_prefix(take);
  }
  buffer_.append(bytes);
  return std::nullopt;
}

std::optional<std::string> PartFile::flush() {
  auto failed = write_out(buffer_);
  buffer_.clear();
  return failed;
}

std::optional<std::string> PartFile::write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_text(errno);
    if (n == 0) return system_text(EIO);
    on_disk_ += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

void PartFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

}  // namespace ovix::download
