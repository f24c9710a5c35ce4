// The runner's pipes on Linux: pipe2 sets close-on-exec as it makes them; and the C library's
// spawn action that closes a child's descriptors from 3 on, in the child, after the other actions.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process_system.hpp"

namespace ovix::process::sys {

int cloexec_pipe(int (&fds)[2]) {
  return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno;
}

int keep_only_standard_streams(posix_spawn_file_actions_t& actions, posix_spawnattr_t&) {
  return ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

}  // namespace ovix::process::sys
