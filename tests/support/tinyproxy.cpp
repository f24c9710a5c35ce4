/*
 * Runs tinyproxy on loopback through ServerProcess and reads the request lines back out of its
 * log. The options are stored before start() is called, because configure() reads them to write
 * the configuration for the port it is given.
 */
#include "tinyproxy.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace ovix::test {

Tinyproxy::Tinyproxy(Options options) : ServerProcess(kProgram), options_(std::move(options)) {
  start([this](int port) { return configure(port); });
}

std::vector<std::string> Tinyproxy::configure(int port) const {
  const auto& d = dir();
  std::ostringstream conf;
  conf << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 64\n"
       << "LogFile \"" << (d / "tinyproxy.log").string() << "\"\nLogLevel Connect\n"
       << "Allow 127.0.0.1\nDisableViaHeader Yes\n";
  if (options_.basic_auth)
    conf << "BasicAuth " << options_.basic_auth->first << " " << options_.basic_auth->second << "\n";
  for (int p : options_.connect_ports) conf << "ConnectPort " << p << "\n";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // server starts.
  std::ofstream(d / "tinyproxy.conf") << conf.str();
  // -d keeps the proxy in the foreground, so the started process is the server itself.
  return {"-d", "-c", (d / "tinyproxy.conf").string()};
}

std::string Tinyproxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

std::vector<std::string> Tinyproxy::requests() const {
  // The proxy writes a request's line once it has read it; the connection that carried it may
  // have ended a moment before.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::string> out;
  std::ifstream in(dir() / "tinyproxy.log");
  const std::string marker = "): ";
  for (std::string line; std::getline(in, line);) {
    if (line.find("Request (file descriptor") == std::string::npos) continue;
    auto at = line.find(marker);
    // The text after the marker is kept: "Request (file descriptor 5): GET /a HTTP/1.1" gives "GET
    // /a HTTP/1.1".
    if (at != std::string::npos) out.push_back(line.substr(at + marker.size()));
  }
  return out;
}

}  // namespace ovix::test
