#pragma once
// Debian's nginx (nginx-light) for the download's tests, as web_server.hpp describes: one process,
// no master, its temporary folders beside its configuration, and an access log whose lines
// (WebServer::requests) read "STATUS METHOD URI range=... if-range=... accept-encoding=...
// authorization=... device=...", the URI as it was asked for (query included), the last two the
// session's and the device's headers, and nothing after "=" for a header not sent. It answers a
// range past the end with 416 and "bytes */size".
#include "web_server.hpp"

namespace ovix::test {

class Nginx : public WebServer {
 public:
  static constexpr const char* kProgram = "/usr/sbin/nginx";

  // Serves `root` at "/", with `directives` added to its server block (a test's own locations);
  // fails the calling test when it cannot start.
  Nginx(std::filesystem::path root, Options options, std::string directives = {});

 private:
  std::vector<std::string> configure(int port) const;

  std::string directives_;
};

}  // namespace ovix::test
