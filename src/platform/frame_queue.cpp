/*
 * Bytes enter at the last block's tail and leave at the first block's head, while size_ counts
 * what lies between over all blocks. A block is added only when the last one is full, so those
 * before the last are full to kBlockSize.
 */
#include "platform/frame_queue.hpp"

#include <algorithm>
#include <cstring>

namespace ovix::platform {

FrameQueue::~FrameQueue() {
  for (auto& b : blocks_) unmap_block(b.data);
}

void FrameQueue::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().tail == kBlockSize) blocks_.push_back(Block{map_block()});
    Block& b = blocks_.back();
    std::size_t take = std::min(bytes.size(), kBlockSize - b.tail);
    std::memcpy(b.data + b.tail, bytes.data(), take);
    b.tail += take;
    size_ += take;
    bytes.remove_prefix(take);
  }
}

std::size_t FrameQueue::read(char* out, std::size_t max) {
  std::size_t n = 0;
  while (n < max && size_ > 0) {
    Block& b = blocks_.front();
    std::size_t take = std::min(max - n, b.tail - b.head);
    std::memcpy(out + n, b.data + b.head, take);
    b.head += take;
    n += take;
    size_ -= take;
    // Here `out` is full and the block still holds unread bytes: its head keeps the place for the
    // next read.
    if (b.head < b.tail) break;
    if (blocks_.size() > 1) {
      unmap_block(b.data);
      blocks_.pop_front();
    } else {
      b.head = b.tail = 0;  // the last block, read out: written again from its start
    }
  }
  return n;
}

}  // namespace ovix::platform
