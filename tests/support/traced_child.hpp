#pragma once
// A test program's own disabled test run in a child process under strace, for the tests that read
// the order of a writer's system calls or kill it at one of them, and the reading of strace's log.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ovix::test::traced {

constexpr const char* kStrace = "/usr/bin/strace";

// Runs this program's test `test_name` (a DISABLED_ one) under `strace -f -qq STRACE_ARGS`, with
// `env` added to this process's environment; the child's output goes to `output`. Its temporary
// folders (TMPDIR) are made beside `output`, so that what a killed child leaves goes with the
// caller's folder. How it ended: by a signal (its number), or its exit status plus 1000.
int run_self(const std::string& test_name, const std::map<std::string, std::string>& env,
             const std::vector<std::string>& strace_args, const std::filesystem::path& output);

// One traced call of strace's log: "PID name(arguments) = result" (descriptors' paths with -y).
struct Call {
  std::string name;
  std::string line;

  // The path strace -y shows for the call's first descriptor: "fsync(5</a/b>)" gives "/a/b".
  std::string fd_path() const;
  // The first quoted argument: "mkdir(\"/a/b\", 0777)" gives "/a/b".
  std::string first_string() const;
  bool succeeded() const;  // answered 0
  bool syncs(const std::filesystem::path& path) const;
};

// The calls of a log, in order; lines that are not calls (a signal, an exit) are left out.
std::vector<Call> calls_of(const std::string& log);
std::vector<Call> calls_in(const std::filesystem::path& log_file);

// The folders `under` and below it that `calls` made (mkdir, mkdirat) and whose parent was not synced
// after that and before call `until`: what a power loss may take away with everything in it.
std::vector<std::string> folders_not_synced(const std::vector<Call>& calls, std::size_t until,
                                            const std::filesystem::path& under);

}  // namespace ovix::test::traced
