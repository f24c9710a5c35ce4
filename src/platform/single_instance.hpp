#pragma once
// One running instance per user: a lock file decides, a local socket carries a second launch's
// arguments and working folder to the running one; only processes of the same user meet there.
// The protocol is here; the lock, the socket and its peer's user are the system's
// (single_instance_system.hpp).
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ovix::platform {

// What a second launch hands over: its working folder, then each argument, each ended by a NUL
// byte, cut at kHandoverLimit.
inline constexpr std::size_t kHandoverLimit = 64 * 1024;
std::string handover_message(const std::vector<std::string>& args, const std::string& cwd);
struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};
// A piece cut off at the end (no NUL after it) is dropped.
Handover read_handover(std::string_view message);

class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;

  ~SingleInstance();

  // `dir` (the user's runtime folder) holds the lock and the socket when it is absolute, this
  // user's own and reachable by nobody else; else files::private_temp_dir() does.
  // True: this process is the running instance (or the name could not be used at all: no lock
  // file, or another user's process listening at the socket).
  // False: another instance of this user runs and has been handed `args` and `cwd`; this one
  // should exit.
  bool acquire(const std::filesystem::path& dir, const std::string& name,
               const std::vector<std::string>& args, const std::string& cwd);
  // Starts answering second launches of this user (another user's connection is dropped
  // unread); `handler` runs on the listener thread.
  void listen(Handler handler);
  // Drops the socket and the lock (before exiting or restarting).
  void release();

 private:
  bool take_lock();

  std::filesystem::path lock_path_;
  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  std::atomic<int> socket_fd_{-1};
};

}  // namespace ovix::platform
