// The single instance's lock file and UNIX socket on Linux, and the peer's user from SO_PEERCRED.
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
  // The path needs room for its terminating NUL, so with Linux's 108-byte sun_path the longest
  // that fits is 107 bytes. A longer one is refused, not cut, as a cut path would name another
  // socket.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Two seconds for each recv(), not for a whole message; after that recv() fails, so a silent peer
// cannot block the caller for good.
void set_receive_timeout(int fd) {
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

}  // namespace

// A flock() lock lives as long as any copy of its descriptor, so O_CLOEXEC keeps a started program
// from holding it after this process ends.
int open_lock(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// Returns at once instead of waiting. The kernel drops the lock when the descriptor closes, even
// after a crash, so a leftover lock file blocks nobody.
bool try_lock(int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void close_lock(int fd) {
  ::close(fd);
}

int connect_to(const std::filesystem::path& socket) {
  sockaddr_un addr;
  if (!make_address(socket, addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Takes over the connection and closes it. send() may accept only part, hence the loop; shutting
// down the sending side then gives read_message() its end of input. A missing acknowledgement does
// not change the result.
bool send_message(int connection, const std::string& message) {
  std::size_t off = 0;
  while (off < message.size()) {
    ssize_t n = ::send(connection, message.data() + off, message.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  ::shutdown(connection, SHUT_WR);
  char ack;
  set_receive_timeout(connection);
  (void)::recv(connection, &ack, 1, 0);  // the running instance has taken the message
  ::close(connection);
  return off == message.size();
}

int listen_at(const std::filesystem::path& socket) {
  sockaddr_un addr;
  if (!make_address(socket, addr)) return -1;
  ::unlink(socket.c_str());  // left by an instance that crashed; we hold the lock
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // bind() fails on a path that exists, which is why the old socket file is removed above.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  ::chmod(socket.c_str(), 0600);
  return fd;
}

int next_connection(int fd) {
  for (;;) {
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    // A signal only interrupts the wait, so accepting starts again.
    if (c >= 0 || errno != EINTR) return c;  // -1: the socket was shut down
  }
}

void read_message(int connection, std::size_t limit, std::string& message) {
  set_receive_timeout(connection);
  message.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(connection, buf, sizeof buf, 0);
    if (n <= 0) break;
    message.append(buf, static_cast<std::size_t>(n));
    // Checked after appending, so the message may end up to 4096 bytes over the limit; a size
    // above the limit tells the caller it was too long.
    if (message.size() > limit) break;
  }
  (void)::send(connection, "k", 1, MSG_NOSIGNAL);
  ::close(connection);
}

void close_connection(int connection) {
  ::close(connection);
}

// Linux answers for a connection the credentials its peer had when it connected or listened.
std::optional<unsigned> peer_user(int connection) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return std::nullopt;
  return cred.uid;
}

// The effective user, the same kind of id that SO_PEERCRED reports for a peer.
unsigned own_user() {
  return ::geteuid();
}

// Removing the path first stops new clients from finding the socket; the shutdown then wakes an
// accept4() waiting in next_connection(). The descriptor itself stays open.
void stop_listening(int fd, const std::filesystem::path& socket) {
  ::unlink(socket.c_str());
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace ovix::platform::instance_sys
