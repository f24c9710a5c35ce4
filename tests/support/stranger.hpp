#pragma once
// Another local user, made for the test and removed after it, and processes that run as that user.
// Only root can make one: elsewhere available() is false and why_not() says why, for a skip.
#include <sys/types.h>

#include <functional>
#include <string>

namespace ovix::test {

class Stranger {
 public:
  Stranger();
  ~Stranger();
  Stranger(const Stranger&) = delete;
  Stranger& operator=(const Stranger&) = delete;

  bool available() const { return uid_ != 0; }
  const std::string& why_not() const { return why_not_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Starts `body` in a forked child that has become this user (no supplementary groups); the
  // child's exit status is what `body` returns. The test's other threads may hold any lock at the
  // fork, so `body` makes system calls only, on what was prepared before. -1 when it cannot start.
  pid_t start(const std::function<int()>& body) const;
  // Starts `body` in a forked child that becomes this user only when `body` calls become() (what
  // it does before runs as root). The same rules for `body`.
  pid_t start_as_root(const std::function<int()>& body) const;
  // In such a child: becomes this user. False when the system refused.
  bool become() const;

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string why_not_;
};

// Ends a child that start() gave and reaps it.
void stop_child(pid_t pid);

}  // namespace ovix::test
