#pragma once
// What process_posix.cpp needs of the system beyond POSIX (linux/process_spawn.cpp).
#include <spawn.h>

namespace ovix::process::sys {

// A pipe whose two ends close on exec, made in one step: a child that another thread starts in
// between must not inherit a captured child's write end, or the capture stays open until that
// other child ends. 0, or the system's error number.
int cloexec_pipe(int (&fds)[2]);

// Makes a child started with `actions` and `attr` keep descriptors 0, 1 and 2 only (as the actions
// already added leave them): whatever else the program holds, close-on-exec or not (a library's
// socket, a device it opened), is closed in the child before the program starts. Added last.
// 0, or the system's error number.
int keep_only_standard_streams(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attr);

}  // namespace ovix::process::sys
