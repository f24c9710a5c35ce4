#pragma once
// What the real web servers of the download's tests share: a Debian package's program started from
// a private configuration on 127.0.0.1 (a free port), in the foreground as a process group of its
// own (this user's, never a service), its configuration, pid file and logs in a temporary folder of
// its own, serving one folder as static files over plain HTTP or HTTPS with a test CA's server
// certificate. It is stopped with the object. nginx.hpp and apache.hpp hold the two servers.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fake_tools.hpp"

namespace ovix::test {

class TestCa;

class WebServer {
 public:
  struct Options {
    bool https = false;
    const TestCa* ca = nullptr;  // its server certificate (default: the shared CA's)
    bool ignore_ranges = false;  // every range request answered with the whole file
  };

  virtual ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  bool running() const { return pid_ > 0; }
  // "http://127.0.0.1:PORT" or "https://...", no trailing slash.
  std::string base_url() const;
  // Every log the server wrote (for a failure message).
  std::string log() const;

 protected:
  WebServer(std::string program, std::filesystem::path root, Options options);

  // Writes the configuration for `port` into dir() and answers the arguments after the program.
  using Configure = std::function<std::vector<std::string>(int port)>;
  // Starts the server, picking another port when one is taken meanwhile; fails the calling test
  // when it cannot start.
  void start(const Configure& configure);

  const std::filesystem::path& dir() const { return dir_.path(); }
  const std::filesystem::path& root() const { return root_; }
  const Options& options() const { return options_; }
  // The server certificate's CA: options().ca or the shared one.
  const TestCa& ca() const;

 private:
  bool start_at(int port, const Configure& configure);

  std::string program_;
  std::filesystem::path root_;
  Options options_;
  TempDir dir_;
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace ovix::test
