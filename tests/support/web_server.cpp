/*
 * Holds what the web servers have in common: the served folder, the options, the URL and a polling
 * reader of the access log. The constructor starts nothing; start() is left to the derived class.
 */
#include "web_server.hpp"

#include <chrono>
#include <fstream>
#include <thread>

#include "test_ca.hpp"

namespace ovix::test {

WebServer::WebServer(std::string program, std::filesystem::path root, Options options)
    : ServerProcess(std::move(program)), root_(std::move(root)), options_(options) {}

const TestCa& WebServer::ca() const {
  // Only a pointer is kept, so a CA given in the options must outlive this object.
  return options_.ca ? *options_.ca : TestCa::shared();
}

std::string WebServer::base_url() const {
  return std::string(options_.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

std::vector<std::string> WebServer::requests(std::size_t at_least) const {
  std::vector<std::string> lines;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
    lines.clear();
    std::ifstream in(access_log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // After the deadline the result may be shorter than at_least.
    if (lines.size() >= at_least || std::chrono::steady_clock::now() > until) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace ovix::test
