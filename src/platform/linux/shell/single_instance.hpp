#pragma once
// One running instance per user: a lock file decides, a UNIX socket carries a second launch's
// arguments and working folder to the running one.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ovix::platform::gtk {

class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;

  ~SingleInstance();

  // True: this process is the running instance (or the lock could not be used at all).
  // False: another instance runs and has been handed `args` and `cwd`; this one should exit.
  bool acquire(const std::filesystem::path& dir, const std::string& name,
               const std::vector<std::string>& args, const std::string& cwd);
  // Starts answering second launches; `handler` runs on the listener thread.
  void listen(Handler handler);
  // Drops the socket and the lock (before exiting or restarting).
  void release();

 private:
  bool take_lock();
  bool hand_over(const std::vector<std::string>& args, const std::string& cwd);

  std::filesystem::path lock_path_;
  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  std::atomic<int> socket_fd_{-1};
};

}  // namespace ovix::platform::gtk
