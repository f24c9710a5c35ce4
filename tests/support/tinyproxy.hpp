#pragma once
// A real HTTP proxy for the tests: Debian's tinyproxy, a server process as server_process.hpp
// describes (one process of this user, never a service). Its log tells each request's
// route ("GET http://127.0.0.1:1234/a HTTP/1.1" for a plain request, "CONNECT 127.0.0.1:1234
// HTTP/1.1" for a tunnel). scripts/install-deps installs it (tinyproxy-bin).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server_process.hpp"

namespace ovix::test {

class Tinyproxy : public ServerProcess {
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

  // "http://127.0.0.1:PORT".
  std::string url() const;
  // The request lines the proxy took, in order (waits briefly for the log to be written).
  std::vector<std::string> requests() const;

 private:
  std::vector<std::string> configure(int port) const;

  Options options_;
};

}  // namespace ovix::test
