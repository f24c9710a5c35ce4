/*
 * Makes a throwaway system account with useradd, forks children that can take on its identity, and
 * deletes the account in the destructor. The uid doubles as the state: it stays 0 until the
 * account exists, so an early return in the constructor leaves the object unavailable and the
 * destructor with nothing to delete.
 */
#include "stranger.hpp"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/process.hpp"

namespace ovix::test {
namespace {

// useradd and userdel refuse while another of them holds the password files (test programs run
// side by side): try again for a while.
process::Output run_account_tool(const std::string& tool, const std::vector<std::string>& args) {
  process::Output out;
  for (int i = 0; i < 50; ++i) {
    out = process::run(tool, args);
    // A tool that could not be started ends the loop at once; a refusal is retried up to 50 times,
    // 100 ms apart.
    if (out.success() || !out.started()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return out;
}

}  // namespace

Stranger::Stranger() {
  if (::geteuid() != 0) {
    why_not_ = "needs root to make another local user";
    return;
  }
  if (!std::filesystem::exists("/usr/sbin/useradd")) {
    why_not_ = "needs useradd to make another local user";
    return;
  }
  static std::atomic<int> count{0};
  // The pid keeps side-by-side test programs apart, the counter objects within one: ovix-t4321-0,
  // then ovix-t4321-1.
  name_ = "ovix-t" + std::to_string(::getpid()) + "-" + std::to_string(count++);
  auto made = run_account_tool("/usr/sbin/useradd", {"--system", "--no-create-home", "--user-group",
                                                     "--shell", "/usr/sbin/nologin", name_});
  const passwd* pw = made.success() ? ::getpwnam(name_.c_str()) : nullptr;
  if (!pw || pw->pw_uid == 0) {
    why_not_ = "useradd failed: " + made.stderr_text;
    return;
  }
  uid_ = pw->pw_uid;
  gid_ = pw->pw_gid;
}

Stranger::~Stranger() {
  if (!available()) return;
  auto removed = run_account_tool("/usr/sbin/userdel", {name_});
  if (!removed.success())
    std::fprintf(stderr, "userdel %s failed: %s", name_.c_str(), removed.stderr_text.c_str());
}

bool Stranger::become() const {
  // The uid goes last: once root is given up, the groups can no longer be changed.
  return ::setgroups(0, nullptr) == 0 && ::setgid(gid_) == 0 && ::setuid(uid_) == 0;
}

pid_t Stranger::start_as_root(const std::function<int()>& body) const {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and static destructors inherited from the test.
  if (pid == 0) ::_exit(body());
  return pid;
}

pid_t Stranger::start(const std::function<int()>& body) const {
  return start_as_root([&] { return become() ? body() : 125; });
}

void stop_child(pid_t pid) {
  // kill(-1) after a failed fork would signal every process within reach.
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace ovix::test
