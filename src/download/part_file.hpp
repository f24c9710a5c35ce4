#pragma once
// The partial file of one transfer. Pieces of the body go to the file in order, so it only ever
// holds the installer's first bytes. A piece of at least `direct_from` bytes is written from the
// caller's memory, after whatever the buffer holds, in one gathered write; smaller ones are copied
// into the buffer (a copy that costs less than a system call) and written out once it fills, with
// the next large piece, or at flush(). What is still in the buffer is not on disk until then.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovix::download {

class PartFile {
 public:
  PartFile(std::size_t buffer_size, std::size_t direct_from);
  // Closes the file; bytes still in the buffer are dropped.
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Opens the file at `path` for appending when it exists, and answers its size as opened.
  // None when it cannot be opened (errno says why).
  std::optional<std::uint64_t> open_existing(const std::filesystem::path& path);
  // Opens the file at `path` for writing, created with mode 0666 when missing: appending to it,
  // or emptied first. On failure answers the system's text.
  std::optional<std::string> open(const std::filesystem::path& path, bool append);
  bool is_open() const { return fd_ >= 0; }

  // Takes `bytes` after those taken before. On failure answers the system's text; then the bytes
  // that reached the file count as on disk, and those of `bytes` that did not are not taken.
  std::optional<std::string> write(std::string_view bytes);
  // Writes out what the buffer holds.
  std::optional<std::string> flush();
  // The file's size: as opened, plus everything written out since.
  std::uint64_t on_disk() const { return on_disk_; }
  // Bytes taken but not yet written out.
  std::size_t buffered() const { return buffer_.size(); }
  // Everything taken: on disk and still in the buffer.
  std::uint64_t taken() const { return on_disk_ + buffer_.size(); }
  void close();

 private:
  // Writes `first`, then `second`, in one gathered write as far as the system takes it; `written`
  // counts the bytes that reached the file, also on failure. In part_file_posix.cpp.
  std::optional<std::string> write_out(std::string_view first, std::string_view second,
                                       std::uint64_t& written);
  std::optional<std::string> write_buffer_and(std::string_view bytes);

  int fd_ = -1;
  std::size_t capacity_;
  std::size_t direct_from_;
  std::string buffer_;
  std::uint64_t on_disk_ = 0;
};

}  // namespace ovix::download
