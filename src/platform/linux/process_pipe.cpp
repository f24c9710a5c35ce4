// The runner's pipes on Linux: pipe2 sets close-on-exec as it makes them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process_system.hpp"

namespace ovix::process::sys {

int cloexec_pipe(int (&fds)[2]) {
  return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno;
}

}  // namespace ovix::process::sys
