#pragma once
// A TCP socket on 127.0.0.1 with an ephemeral port, for probe tests and benchmarks.
// Not listening: bound but closed, so connects are refused at once. Listening with a tiny backlog
// plus fill_queue(): the kernel drops further SYNs, so connects hang until their limit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "probe/targets.hpp"

namespace ovix::test {

class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening, int backlog = 64) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = address(0);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listening) ok_ = ok_ && ::listen(fd_, backlog) == 0;
  }
  ~LoopbackPort() {
    for (int c : clients_) ::close(c);
    ::close(fd_);
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }
  ProbeTarget target() const { return {"127.0.0.1", port_, std::nullopt}; }

  // Fills the accept queue with one connection nobody accepts; false when it could not connect.
  bool fill_queue() {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = address(port_);
    clients_.push_back(c);
    return ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }

 private:
  static sockaddr_in address(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
  }

  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
  std::vector<int> clients_;
};

}  // namespace ovix::test
