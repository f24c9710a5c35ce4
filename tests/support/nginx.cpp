/*
 * Writes a self-contained nginx configuration into the server's own folder and returns the
 * arguments that make nginx use it. The configuration depends on the port, so it is produced by a
 * callback handed to the start routine and overwrites the previous one when called again.
 */
#include "nginx.hpp"

#include <fstream>
#include <sstream>

#include "test_ca.hpp"

namespace ovix::test {

Nginx::Nginx(std::filesystem::path root, Options options, std::string directives)
    : WebServer(kProgram, std::move(root), options), directives_(std::move(directives)) {
  // Started in the body, once directives_ is set, because configure() reads it.
  start([this](int port) { return configure(port); });
}

std::vector<std::string> Nginx::configure(int port) const {
  const auto& d = dir();
  std::ostringstream conf;
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "pid " << (d / "nginx.pid").string() << ";\nerror_log " << (d / "error.log").string() << " info;\n"
       << "events { worker_connections 64; }\nhttp {\n  default_type application/octet-stream;\n"
       << "  log_format hops escape=none '$status $request_method $request_uri range=$http_range "
          "if-range=$http_if_range accept-encoding=$http_accept_encoding "
          "authorization=$http_authorization device=$http_x_ovix_device';\n"
       << "  access_log " << access_log().string() << " hops;\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    conf << "  " << temp << "_temp_path " << (d / temp).string() << ";\n";
  conf << "  server {\n    listen 127.0.0.1:" << port << (options().https ? " ssl" : "") << ";\n"
       << "    root " << root().string() << ";\n";
  if (options().https)
    conf << "    ssl_certificate " << ca().server_cert.string() << ";\n    ssl_certificate_key "
         << ca().server_key.string() << ";\n";
  // With max_ranges 0 nginx disregards Range headers and answers with the whole file.
  if (options().ignore_ranges) conf << "    max_ranges 0;\n";
  conf << directives_ << "  }\n}\n";
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(d / "nginx.conf") << conf.str();
  // -e names the error log for messages that come before the configuration is read.
  return {"-p", d.string(), "-c", (d / "nginx.conf").string(), "-e", (d / "error.log").string()};
}

}  // namespace ovix::test
