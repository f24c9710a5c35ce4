#pragma once
// Bytes waiting to be read, first in first out, kept in blocks mapped from the system: once read,
// a block goes back to the system at once, so that a burst of frames (a flood of events, a list of
// thousands of items) leaves no heap behind. Not thread-safe.
#include <cstddef>
#include <deque>
#include <string_view>

namespace ovix::platform {

class FrameQueue {
 public:
  static constexpr std::size_t kBlockSize = 256 * 1024;

  FrameQueue() = default;
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;
  ~FrameQueue();

  void append(std::string_view bytes);
  // Moves up to `max` bytes to `out`; answers how many.
  std::size_t read(char* out, std::size_t max);
  // Bytes queued and not yet read.
  std::size_t size() const { return size_; }
  // Blocks mapped now (one stays mapped while the queue is in use).
  std::size_t blocks() const { return blocks_.size(); }

 private:
  struct Block {
    char* data;
    std::size_t head = 0, tail = 0;
  };
  // A block of kBlockSize bytes from the system and its return (frame_queue_posix.cpp).
  static char* map_block();
  static void unmap_block(char* data);

  std::deque<Block> blocks_;
  std::size_t size_ = 0;
};

}  // namespace ovix::platform
