#include "web_server.hpp"

#include "test_ca.hpp"

namespace ovix::test {

WebServer::WebServer(std::string program, std::filesystem::path root, Options options)
    : ServerProcess(std::move(program)), root_(std::move(root)), options_(options) {}

const TestCa& WebServer::ca() const {
  return options_.ca ? *options_.ca : TestCa::shared();
}

std::string WebServer::base_url() const {
  return std::string(options_.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

}  // namespace ovix::test
