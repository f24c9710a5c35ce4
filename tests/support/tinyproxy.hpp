#pragma once
// A real HTTP proxy for the tests: Debian's tinyproxy, started from a private configuration on
// 127.0.0.1 (a free port) in the foreground, as one process of this user and never as a service.
// Its configuration and log live in a temporary folder of its own; the log tells each request's
// route ("GET http://127.0.0.1:1234/a HTTP/1.1" for a plain request, "CONNECT 127.0.0.1:1234
// HTTP/1.1" for a tunnel). scripts/install-deps installs it (tinyproxy-bin).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_tools.hpp"

namespace ovix::test {

class Tinyproxy {
 public:
  struct Options {
    // A user name and password the proxy asks for (407 without them).
    std::optional<std::pair<std::string, std::string>> basic_auth;
    // The only ports a tunnel may go to (a CONNECT elsewhere gets 403); empty: any.
    std::vector<int> connect_ports;
  };
  static constexpr const char* kProgram = "/usr/bin/tinyproxy";

  explicit Tinyproxy(Options options);
  Tinyproxy() : Tinyproxy(Options{}) {}
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string url() const;
  // The request lines the proxy took, in order (waits briefly for the log to be written).
  std::vector<std::string> requests() const;
  // The whole log (for a failure message).
  std::string log() const;

 private:
  bool start(int port);

  Options options_;
  TempDir dir_;
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace ovix::test
