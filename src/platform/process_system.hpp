#pragma once
// What process_posix.cpp needs of the system beyond POSIX (linux/process_pipe.cpp).
namespace ovix::process::sys {

// A pipe whose two ends close on exec, made in one step: a child that another thread starts in
// between must not inherit a captured child's write end, or the capture stays open until that
// other child ends. 0, or the system's error number.
int cloexec_pipe(int (&fds)[2]);

}  // namespace ovix::process::sys
