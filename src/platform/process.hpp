#pragma once
// Child processes: an argument vector, never a shell. This is the implementation behind the one
// process runner of the program, system::run (system/system.hpp), where its rules are written; the
// shell's own restart, inside the platform, starts its child here.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/runtime.hpp"

namespace ovix::process {

struct Options {
  // Kill the child (and its process group) and reap it once this much time has passed.
  std::optional<std::chrono::milliseconds> time_limit;
  // The same at once (within a few tens of milliseconds) when this is cancelled.
  std::optional<runtime::CancelToken> cancel;
};

struct Output {
  enum class End {
    not_started,  // could not be started; `stderr_text` holds the system's text
    exited,       // exited normally with `exit_code`
    signalled,    // killed by `signal`
    timed_out,    // killed after the time limit; whatever it wrote before is kept
    cancelled,    // killed because the run was cancelled; likewise
  };

  End end = End::not_started;
  int exit_code = -1;
  int signal = 0;
  std::string stdout_text;  // UTF-8 with invalid sequences replaced by U+FFFD
  std::string stderr_text;  // decoded the same way; why it could not start when it did not

  bool started() const { return end != End::not_started; }
  // Exited normally with status 0.
  bool success() const { return end == End::exited && exit_code == 0; }
};

Output run(const std::string& program, const std::vector<std::string>& args, const Options& options = {});

// Either form: the child holds descriptors 0 to 2 only, whatever else this program has open.
// Starts `program` with `args`, inheriting the standard streams, and does not wait for it.
// The child is still reaped in the background. Fails with the system's text when it cannot start.
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace ovix::process
