/*
 * Settles which process runs by an flock, and passes later launches on through a socket beside the
 * lock file. acquire alternates between trying the lock and handing over until one works or time
 * runs out. The process that may run then calls listen, whose detached thread turns each
 * connection it accepts into one handler call, and release gives up the socket before the lock.
 */
#include "platform/linux/shell/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <system_error>

namespace ovix::platform::gtk {

namespace {

// Holds at both ends: hand_over cuts its message to this size, and the listener stops reading once
// it has more.
constexpr std::size_t kMaxMessage = 64 * 1024;

// Refuses a path that does not fit with its NUL, since a shortened one would name a different
// socket.
bool make_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

}  // namespace

SingleInstance::~SingleInstance() {
  release();
}

// False has two meanings that acquire tells apart by lock_fd_: below 0 the file could not be
// opened, otherwise the lock was not granted. The descriptor is kept for the next try. The kernel
// drops an flock when its holder dies, so a lock file left on disk blocks nobody.
bool SingleInstance::take_lock() {
  if (lock_fd_ < 0) lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) return false;
  return ::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0;
}

bool SingleInstance::hand_over(const std::vector<std::string>& args, const std::string& cwd) {
  sockaddr_un addr;
  if (!make_address(socket_path_, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // cwd, then each argument, each ended by a NUL byte.
    std::string message = cwd;
    message.push_back('\0');
    for (const auto& a : args) {
      message += a;
      message.push_back('\0');
    }
    // The cut can leave the last argument without its NUL, by which the listener knows to drop it
    // instead of using half of it.
    if (message.size() > kMaxMessage) message.resize(kMaxMessage);
    std::size_t off = 0;
    while (off < message.size()) {
      ssize_t n = ::send(fd, message.data() + off, message.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    // Settled before the wait for the answer: a late or missing one must not make acquire send the
    // same launch twice.
    sent = off == message.size();
    ::shutdown(fd, SHUT_WR);
    char ack;
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    (void)::recv(fd, &ack, 1, 0);  // the running instance has taken the message
  }
  ::close(fd);
  return sent;
}

bool SingleInstance::acquire(const std::filesystem::path& dir, const std::string& name,
                             const std::vector<std::string>& args, const std::string& cwd) {
  // A failure here is not tested: the lock file then cannot be opened either, and acquire returns
  // true without a lock.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  lock_path_ = dir / (name + ".lock");
  socket_path_ = dir / (name + ".sock");
  // The running instance may still be starting, or just ending: try both ways for a while.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (take_lock()) return true;
    if (lock_fd_ < 0) return true;  // no usable lock file: run without the facility
    if (hand_over(args, cwd)) return false;
    if (std::chrono::steady_clock::now() > until) return false;
    ::usleep(50 * 1000);
  }
}

void SingleInstance::listen(Handler handler) {
  // Call this only after acquire returned true. A launch that lost the lock has lock_fd_ open too,
  // and would go on to unlink the running instance's socket.
  if (lock_fd_ < 0) return;
  sockaddr_un addr;
  if (!make_address(socket_path_, addr)) return;
  ::unlink(socket_path_.c_str());  // left by an instance that crashed; we hold the lock
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return;
  }
  ::chmod(socket_path_.c_str(), 0600);
  socket_fd_ = fd;
  // The thread holds its own copies of the descriptor and the handler and not `this`, so it can
  // outlast the object; whatever the handler refers to must live as long.
  std::thread([fd, handler = std::move(handler)] {
    for (;;) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR) continue;
        return;  // the socket was shut down
      }
      timeval tv{2, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string message;
      char buf[4096];
      for (;;) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        // The sender's end, an error and two silent seconds all stop the reading, and what has
        // arrived by then is still used.
        if (n <= 0) break;
        message.append(buf, static_cast<std::size_t>(n));
        if (message.size() > kMaxMessage) break;
      }
      (void)::send(c, "k", 1, MSG_NOSIGNAL);
      ::close(c);
      std::vector<std::string> parts;
      std::size_t pos = 0;
      while (pos < message.size()) {
        std::size_t end = message.find('\0', pos);
        if (end == std::string::npos) break;  // a cut-off piece is dropped
        parts.push_back(message.substr(pos, end - pos));
        pos = end + 1;
      }
      // The first piece is the folder, the rest are arguments: "/tmp", NUL, "a", NUL gives cwd
      // "/tmp" and args {"a"}. An empty message still calls the handler, with both empty.
      std::string cwd = parts.empty() ? std::string() : parts.front();
      if (!parts.empty()) parts.erase(parts.begin());
      if (handler) handler(std::move(parts), std::move(cwd));
    }
  }).detach();
}

void SingleInstance::release() {
  // The exchange lets one call alone see the descriptor, so the destructor may follow an explicit
  // release. It stays -1 in a launch that never listened, which therefore leaves the running
  // instance's socket file in place.
  int fd = socket_fd_.exchange(-1);
  if (fd >= 0) {
    ::unlink(socket_path_.c_str());
    ::shutdown(fd, SHUT_RDWR);
    // The listener thread still uses `fd` until accept fails; leaving it open is harmless at exit.
  }
  // The lock goes last: were it free earlier, a new instance could bind its socket and have it
  // unlinked by the lines above.
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace ovix::platform::gtk
