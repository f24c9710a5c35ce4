#pragma once
// Debian's nginx (nginx-light) for the download's tests, as web_server.hpp describes: one process,
// no master, its temporary folders beside its configuration. It answers a range past the end with
// 416 and "bytes */size".
#include "web_server.hpp"

namespace ovix::test {

class Nginx : public WebServer {
 public:
  static constexpr const char* kProgram = "/usr/sbin/nginx";

  // Serves `root` at "/"; fails the calling test when it cannot start.
  Nginx(std::filesystem::path root, Options options);

 private:
  std::vector<std::string> configure(int port) const;
};

}  // namespace ovix::test
