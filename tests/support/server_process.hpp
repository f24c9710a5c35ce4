#pragma once
// A Debian package's server program for the tests (web servers, a proxy), started from a private
// configuration on 127.0.0.1 (a free port), in the foreground as a process group of its own (this
// user's, never a service), its configuration, pid file and logs in a temporary folder of its own.
// It is stopped with the object.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fake_tools.hpp"

namespace ovix::test {

class ServerProcess {
 public:
  virtual ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  // Every log the server wrote, each *.log of its folder (for a failure message).
  std::string log() const;

 protected:
  explicit ServerProcess(std::string program);

  // Writes the configuration for `port` into dir() and answers the arguments after the program.
  using Configure = std::function<std::vector<std::string>(int port)>;
  // Starts the server, picking another port when one is taken meanwhile; fails the calling test
  // when it cannot start.
  void start(const Configure& configure);

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  bool start_at(int port, const Configure& configure);

  std::string program_;
  TempDir dir_;
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace ovix::test
