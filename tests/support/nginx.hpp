#pragma once
// A real web server for the download's tests: Debian's nginx, started from a private configuration
// on 127.0.0.1 (a free port), serving one folder as static files over plain HTTP or HTTPS with a
// test CA's server certificate. It runs in the foreground as one process of this user, never as a
// service; its configuration, pid file, log and temporary folders live in a temporary folder of
// its own. scripts/install-deps installs it (nginx-light).
#include <filesystem>
#include <string>

#include "fake_tools.hpp"

namespace ovix::test {

class TestCa;

class Nginx {
 public:
  struct Options {
    bool https = false;
    const TestCa* ca = nullptr;  // its server certificate (default: the shared CA's)
    bool ignore_ranges = false;  // every range request answered with the whole file
  };
  static constexpr const char* kProgram = "/usr/sbin/nginx";

  // Serves `root` at "/"; fails the calling test when it cannot start.
  Nginx(std::filesystem::path root, Options options);
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  bool running() const { return pid_ > 0; }
  // "http://127.0.0.1:PORT" or "https://...", no trailing slash.
  std::string base_url() const;
  // What nginx wrote to its error log (for a failure message).
  std::string log() const;

 private:
  bool start(int port);

  std::filesystem::path root_;
  Options options_;
  TempDir dir_;
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace ovix::test
