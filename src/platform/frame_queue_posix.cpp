// The frame queue's blocks: anonymous private mappings, each given back on its own.
#include <sys/mman.h>

#include <new>

#include "platform/frame_queue.hpp"

namespace ovix::platform {

char* FrameQueue::map_block() {
  void* p = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(p);
}

void FrameQueue::unmap_block(char* data) {
  ::munmap(data, kBlockSize);
}

}  // namespace ovix::platform
