#pragma once
// Debian's Apache httpd (apache2) for the download's tests, as web_server.hpp describes: HTTP/1.1,
// the event MPM with a few threads, and an access log whose lines (WebServer::requests) read
// "STATUS METHOD PATH range=... if-range=... accept-encoding=..." ("-" for a header not sent). It
// answers a range past the end with 416 and no Content-Range. Besides the files at "/" it serves:
//   /deflate/<file>  the same files compressed on the fly (mod_deflate), whatever the client accepts
//   <name>.gz        a file stored compressed: its own bytes, sent with "Content-Encoding: gzip"
// Run by root its workers are nobody's, as Apache refuses to serve as root: the folders on the way
// to the served folder are then opened to every user for search.
#include "web_server.hpp"

namespace ovix::test {

class Apache : public WebServer {
 public:
  static constexpr const char* kProgram = "/usr/sbin/apache2";

  // Serves `root` at "/"; fails the calling test when it cannot start.
  Apache(std::filesystem::path root, Options options);

 private:
  std::vector<std::string> configure(int port) const;
};

}  // namespace ovix::test
