/*
 * Collects small pieces in memory and passes them on, ahead of any large piece, to write_out,
 * keeping buffer and on-disk count in step.
 */
#include "download/part_file.hpp"

#include <algorithm>

namespace ovix::download {

PartFile::PartFile(std::size_t buffer_size, std::size_t direct_from)
    : capacity_(std::max<std::size_t>(buffer_size, 1)), direct_from_(direct_from) {}

PartFile::~PartFile() {
  close();
}

std::optional<std::string> PartFile::write(std::string_view bytes) {
  if (bytes.size() < direct_from_ && buffer_.size() + bytes.size() < capacity_) {
    buffer_.append(bytes);
    return std::nullopt;
  }
  return write_buffer_and(bytes);
}

std::optional<std::string> PartFile::flush() {
  return write_buffer_and({});
}

std::optional<std::string> PartFile::write_buffer_and(std::string_view bytes) {
  std::uint64_t written = 0;
  auto failed = write_out(buffer_, bytes, written);
  on_disk_ += written;
  // Erases only what came from the buffer: with 100 bytes buffered and 150 written, 100 go and the
  // other 50 were from `bytes`.
  buffer_.erase(0, static_cast<std::size_t>(std::min<std::uint64_t>(written, buffer_.size())));
  return failed;
}

}  // namespace ovix::download
