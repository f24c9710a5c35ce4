/*
 * Writes the httpd.conf for a private Apache and names the arguments that run it in the
 * foreground. The constructor gives the base class its program, folder and options, prepares
 * folder permissions when run by root, and then calls start() with a callback that turns a port
 * into a configuration file and an argument list. The options decide whether the TLS and range
 * directives are added.
 */
#include "apache.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "test_ca.hpp"

namespace ovix::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModules = "/usr/lib/apache2/modules/";
// The "#" makes Apache read the value as a numeric id, so no account or group name has to exist.
constexpr const char* kNobody = "#65534";

// Every folder from `root` up can be searched by the workers' user.
void open_for_search(const fs::path& root) {
  std::error_code ec;
  // For /tmp/a this visits /tmp/a, /tmp and /. The root is its own parent, so without the break
  // the loop would not end; a relative path ends at the empty one.
  for (fs::path p = root; !p.empty(); p = p.parent_path()) {
    const auto perms = fs::status(p, ec).permissions();
    if (!ec && (perms & fs::perms::others_exec) == fs::perms::none)
      fs::permissions(p, fs::perms::others_exec, fs::perm_options::add, ec);
    if (p == p.root_path()) break;
  }
}

}  // namespace

Apache::Apache(fs::path root, Options options) : WebServer(kProgram, std::move(root), options) {
  // The parameter `root` has been moved from by now, hence this->root().
  if (::geteuid() == 0) open_for_search(this->root());
  start([this](int port) { return configure(port); });
}

std::vector<std::string> Apache::configure(int port) const {
  const auto& d = dir();
  const std::string served = root().string();
  std::ostringstream conf;
  conf << "ServerRoot \"" << d.string() << "\"\nDefaultRuntimeDir \"" << d.string() << "\"\nPidFile \""
       << (d / "httpd.pid").string() << "\"\nErrorLog \"" << (d / "error.log").string()
       << "\"\nLogLevel info\nListen 127.0.0.1:" << port << "\nServerName 127.0.0.1\n";
  if (::geteuid() == 0) conf << "User " << kNobody << "\nGroup " << kNobody << "\n";
  for (const char* module : {"mpm_event", "authz_core", "alias", "deflate", "headers", "env"})
    conf << "LoadModule " << module << "_module " << kModules << "mod_" << module << ".so\n";
  if (options().https) conf << "LoadModule ssl_module " << kModules << "mod_ssl.so\n";
  // MaxRequestWorkers is ServerLimit times ThreadsPerChild: 2 * 8 = 16.
  conf << "StartServers 1\nServerLimit 2\nThreadsPerChild 8\nMaxRequestWorkers 16\nMinSpareThreads 1\n"
       << "MaxSpareThreads 16\nProtocols http/1.1\n"
       << "CustomLog \"" << access_log().string()
       << "\" \"%>s %m %U range=%{Range}i if-range=%{If-Range}i accept-encoding=%{Accept-Encoding}i\"\n"
       << "DocumentRoot \"" << served << "\"\n<Directory \"" << served << "\">\n  Require all granted\n"
       << "</Directory>\nAlias /deflate/ \"" << served << "/\"\n<Location \"/deflate/\">\n"
       << "  SetEnv force-gzip 1\n  SetOutputFilter DEFLATE\n</Location>\n<FilesMatch \"\\.gz$\">\n"
       << "  Header set Content-Encoding gzip\n</FilesMatch>\n";
  if (options().ignore_ranges) conf << "MaxRanges none\n";
  if (options().https)
    conf << "SSLEngine on\nSSLCertificateFile \"" << ca().server_cert.string()
         << "\"\nSSLCertificateKeyFile \"" << ca().server_key.string() << "\"\n";
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(d / "httpd.conf") << conf.str();
  return {"-f", (d / "httpd.conf").string(), "-DFOREGROUND"};
}

}  // namespace ovix::test
