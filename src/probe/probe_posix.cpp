// Name resolution and a non-blocking TCP connect on POSIX sockets.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "probe/probe_system.hpp"

namespace ovix::probe::sys {

// Holds its own copy of the first result, so the resolver's list can be freed at once.
// sockaddr_storage has room for either IP family.
struct Address {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  sockaddr_storage addr{};
  socklen_t len = 0;
};

// Defined here because deleting needs the complete type, which the header only declares.
void AddressDeleter::operator()(Address* a) const {
  delete a;
}

AddressPtr resolve_first(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) return nullptr;
  AddressPtr a(new Address);
  a->family = list->ai_family;
  a->socktype = list->ai_socktype;
  a->protocol = list->ai_protocol;
  a->len = std::min<socklen_t>(list->ai_addrlen, sizeof(a->addr));
  std::memcpy(&a->addr, list->ai_addr, a->len);
  freeaddrinfo(list);
  return a;
}

Connect::Connect(const Address& to)
    : fd_(::socket(to.family, to.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, to.protocol)) {
  // state_ starts as failed, so a socket that cannot be made, or a connect error other than
  // EINPROGRESS, needs no assignment.
  if (fd_ < 0) return;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to.addr), to.len) == 0)
    state_ = State::connected;
  else if (errno == EINPROGRESS)
    state_ = State::pending;
}

Connect::~Connect() {
  if (fd_ >= 0) ::close(fd_);
}

Connect::State Connect::wait(std::chrono::milliseconds limit) {
  if (state_ != State::pending) return state_;
  pollfd p{fd_, POLLOUT, 0};
  int n = ::poll(&p, 1, static_cast<int>(limit.count()));
  // Still pending after a signal, so the caller can wait again with the time it has left.
  if (n < 0 && errno == EINTR) return state_;
  if (n <= 0) return state_ = State::failed;
  // A writable socket means the connect has ended, not that it succeeded; SO_ERROR holds the
  // outcome, with 0 for established.
  int err = 0;
  socklen_t len = sizeof(err);
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return state_ = State::failed;
  return state_ = err == 0 ? State::connected : State::failed;
}

}  // namespace ovix::probe::sys
