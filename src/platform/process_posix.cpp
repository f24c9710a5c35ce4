// POSIX process runner: posix_spawn with an argument vector, pipes drained together with poll(); a
// child holds its standard streams and nothing else of ours.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/process.hpp"
#include "platform/process_system.hpp"
#include "platform/text.hpp"

extern char** environ;

namespace ovix::process {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(int err) {
  return std::strerror(err);
}

bool has_nul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

// Why the command line cannot reach the system; none when it can.
std::optional<std::string> nul_refusal(const std::string& program, const std::vector<std::string>& args) {
  if (has_nul(program)) return "the program path contains a NUL byte";
  for (const auto& a : args)
    if (has_nul(a)) return "an argument contains a NUL byte";
  return std::nullopt;
}

std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Spawn attributes shared by both forms. Pool threads run with every signal blocked and the
// program may ignore SIGPIPE; a child must start with neither.
class SpawnAttr {
 public:
  explicit SpawnAttr(bool own_group) {
    posix_spawnattr_init(&attr_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_group) {
      posix_spawnattr_setpgroup(&attr_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t& get() { return attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The child's descriptors: what the form adds (its standard streams), then everything else closed.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t& get() { return actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Starts `program`: the child keeps descriptors 0 to 2 as `actions` leave them, and nothing else.
// 0, or the system's error number.
int spawn(pid_t& pid, const std::string& program, std::vector<char*>& argv, SpawnActions& actions,
          SpawnAttr& attr) {
  if (int err = sys::keep_only_standard_streams(actions.get(), attr.get())) return err;
  return ::posix_spawn(&pid, program.c_str(), &actions.get(), &attr.get(), argv.data(), environ);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int wait_child(pid_t pid, int options, int& status) {
  for (;;) {
    pid_t r = ::waitpid(pid, &status, options);
    if (r >= 0 || errno != EINTR) return r;
  }
}

void record_status(Output& out, int status) {
  if (WIFEXITED(status)) {
    out.end = Output::End::exited;
    out.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.end = Output::End::signalled;
    out.signal = WTERMSIG(status);
  } else {
    out.end = Output::End::exited;
  }
}

// Reads what is available on the open pipes for at most `timeout_ms` (-1: until something
// happens). Closes a pipe at end of file.
void pump(int (&fds)[2], std::string* (&bufs)[2], int timeout_ms) {
  pollfd pfds[2];
  int n = 0;
  int which[2];
  for (int i = 0; i < 2; ++i) {
    if (fds[i] < 0) continue;
    pfds[n] = {fds[i], POLLIN, 0};
    which[n++] = i;
  }
  if (n == 0) return;
  int r = ::poll(pfds, n, timeout_ms);
  if (r <= 0) return;  // time-out, or EINTR: the caller loops
  char chunk[65536];
  for (int k = 0; k < n; ++k) {
    if (!(pfds[k].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    int i = which[k];
    ssize_t got = ::read(fds[i], chunk, sizeof chunk);
    if (got > 0) {
      bufs[i]->append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      close_fd(fds[i]);
    }
  }
}

int ms_until(Clock::time_point t) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left) + 1;
}

// How often a cancellable run looks at its token while it waits for the child.
constexpr int kCancelCheckMs = 20;

// A started child: the reading ends of its output and error pipes (-1 once closed).
struct Child {
  pid_t pid = -1;
  int fds[2] = {-1, -1};
  bool reaped = false;
};

// Starts the child in a process group of its own, stdin from /dev/null, stdout and stderr into
// pipes. None, with `error` the system's text, when it cannot.
std::optional<Child> start_captured(const std::string& program, const std::vector<std::string>& args,
                                    std::string& error) {
  int out_pipe[2], err_pipe[2];
  if (int err = sys::cloexec_pipe(out_pipe)) {
    error = errno_text(err);
    return std::nullopt;
  }
  if (int err = sys::cloexec_pipe(err_pipe)) {
    error = errno_text(err);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::nullopt;
  }

  SpawnActions actions;
  posix_spawn_file_actions_addopen(&actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.get(), out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions.get(), err_pipe[1], 2);
  SpawnAttr attr(true);
  auto argv = make_argv(program, args);

  Child child;
  int rc = spawn(child.pid, program, argv, actions, attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    error = errno_text(rc);
    return std::nullopt;
  }
  child.fds[0] = out_pipe[0];
  child.fds[1] = err_pipe[0];
  return child;
}

// Drains both pipes until they close and reaps the child, recording its status in `result`.
// Answers the end that cut the run short (the time limit, the cancel), if one did.
std::optional<Output::End> drain_and_reap(Child& child, const Options& options, std::string* (&bufs)[2],
                                          Output& result) {
  const bool limited = options.time_limit.has_value();
  const auto deadline = limited ? Clock::now() + *options.time_limit : Clock::time_point::max();
  const runtime::CancelToken* cancel = options.cancel ? &*options.cancel : nullptr;
  // Blocking waits are cut into slices when the run has a deadline or can be cancelled.
  auto slice = [&] {
    int ms = limited ? ms_until(deadline) : -1;
    if (cancel && (ms < 0 || ms > kCancelCheckMs)) ms = kCancelCheckMs;
    return ms;
  };
  int status = 0;

  while (child.fds[0] >= 0 || child.fds[1] >= 0 || !child.reaped) {
    if (cancel && cancel->cancelled()) return Output::End::cancelled;
    if (limited && Clock::now() >= deadline) return Output::End::timed_out;
    if (child.fds[0] >= 0 || child.fds[1] >= 0) {
      pump(child.fds, bufs, slice());
    } else if (slice() < 0) {
      if (wait_child(child.pid, 0, status) == child.pid) record_status(result, status);
      child.reaped = true;
    } else {
      // Pipes closed but the child lives on: look again shortly, until the deadline or the cancel.
      pid_t r = wait_child(child.pid, WNOHANG, status);
      if (r == child.pid) {
        record_status(result, status);
        child.reaped = true;
      } else if (r < 0) {
        child.reaped = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  return std::nullopt;
}

// Kills and reaps a child cut short, keeping what is still buffered in its pipes.
void stop_early(Child& child, std::string* (&bufs)[2]) {
  if (!child.reaped) {
    int status = 0;
    ::kill(-child.pid, SIGKILL);
    ::kill(child.pid, SIGKILL);
    wait_child(child.pid, 0, status);
  }
  // A grandchild outside the group must not hold us up.
  auto grace = Clock::now() + std::chrono::milliseconds(200);
  while ((child.fds[0] >= 0 || child.fds[1] >= 0) && Clock::now() < grace)
    pump(child.fds, bufs, ms_until(grace));
  close_fd(child.fds[0]);
  close_fd(child.fds[1]);
}

}  // namespace

Output run(const std::string& program, const std::vector<std::string>& args, const Options& options) {
  Output result;
  if (auto refused = nul_refusal(program, args)) {
    result.stderr_text = std::move(*refused);
    return result;
  }
  auto child = start_captured(program, args, result.stderr_text);
  if (!child) return result;

  std::string raw_out, raw_err;
  std::string* bufs[2] = {&raw_out, &raw_err};
  if (auto ended_early = drain_and_reap(*child, options, bufs, result)) {
    stop_early(*child, bufs);
    result.end = *ended_early;
    result.exit_code = -1;
    result.signal = 0;
  } else if (result.end == Output::End::not_started) {
    // Reaped by someone else; the status is unknown, which is not a success.
    result.end = Output::End::exited;
  }

  result.stdout_text = text::lossy_utf8(raw_out);
  result.stderr_text = text::lossy_utf8(raw_err);
  return result;
}

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  if (auto refused = nul_refusal(program, args)) return fail(std::move(*refused));

  SpawnActions actions;
  SpawnAttr attr(false);
  auto argv = make_argv(program, args);
  pid_t pid = -1;
  int rc = spawn(pid, program, argv, actions, attr);
  if (rc != 0) return fail(errno_text(rc));
  try {
    std::thread([pid] {
      int status;
      wait_child(pid, 0, status);
    }).detach();
  } catch (const std::exception&) {
    // No thread to reap it: the child still runs; it stays a zombie until we exit.
  }
  return {};
}

}  // namespace ovix::process
