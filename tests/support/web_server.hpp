#pragma once
// What the real web servers of the download's tests share: a server process (server_process.hpp)
// serving one folder as static files over plain HTTP or HTTPS with a test CA's server certificate,
// with an access log. nginx.hpp and apache.hpp hold the two servers and their log lines.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "server_process.hpp"

namespace ovix::test {

class TestCa;

class WebServer : public ServerProcess {
 public:
  struct Options {
    bool https = false;
    const TestCa* ca = nullptr;  // its server certificate (default: the shared CA's)
    bool ignore_ranges = false;  // every range request answered with the whole file
  };

  // "http://127.0.0.1:PORT" or "https://...", no trailing slash.
  std::string base_url() const;

  // The access log, one request a line in the server's own form. A server logs a request once it
  // is answered: waits up to 5 s for `at_least` lines.
  std::vector<std::string> requests(std::size_t at_least = 0) const;

 protected:
  WebServer(std::string program, std::filesystem::path root, Options options);

  const std::filesystem::path& root() const { return root_; }
  const Options& options() const { return options_; }
  // The server certificate's CA: options().ca or the shared one.
  const TestCa& ca() const;
  // Where the server writes its access log.
  std::filesystem::path access_log() const { return dir() / "access.log"; }

 private:
  std::filesystem::path root_;
  Options options_;
};

}  // namespace ovix::test
