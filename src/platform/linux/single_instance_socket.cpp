// The single instance's lock file and UNIX socket on Linux.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/single_instance_system.hpp"

namespace ovix::platform::instance_sys {

namespace {

bool make_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

void set_receive_timeout(int fd) {
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

}  // namespace

int open_lock(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

bool try_lock(int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void close_lock(int fd) {
  ::close(fd);
}

bool send_message(const std::filesystem::path& socket, const std::string& message) {
  sockaddr_un addr;
  if (!make_address(socket, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::size_t off = 0;
    while (off < message.size()) {
      ssize_t n = ::send(fd, message.data() + off, message.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    sent = off == message.size();
    ::shutdown(fd, SHUT_WR);
    char ack;
    set_receive_timeout(fd);
    (void)::recv(fd, &ack, 1, 0);  // the running instance has taken the message
  }
  ::close(fd);
  return sent;
}

int listen_at(const std::filesystem::path& socket) {
  sockaddr_un addr;
  if (!make_address(socket, addr)) return -1;
  ::unlink(socket.c_str());  // left by an instance that crashed; we hold the lock
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  ::chmod(socket.c_str(), 0600);
  return fd;
}

bool next_message(int fd, std::size_t limit, std::string& message) {
  int c;
  for (;;) {
    c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) break;
    if (errno != EINTR) return false;  // the socket was shut down
  }
  set_receive_timeout(c);
  message.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    message.append(buf, static_cast<std::size_t>(n));
    if (message.size() > limit) break;
  }
  (void)::send(c, "k", 1, MSG_NOSIGNAL);
  ::close(c);
  return true;
}

void stop_listening(int fd, const std::filesystem::path& socket) {
  ::unlink(socket.c_str());
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace ovix::platform::instance_sys
