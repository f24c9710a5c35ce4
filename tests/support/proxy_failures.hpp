#pragma once
// The ways the system's proxy fails an HTTPS request, each with the text the user reads: a proxy
// that is not there, one that asks for a user name and password, one that refuses the tunnel.
//
//   test::ProxyFailures failures;
//   for (const auto& c : failures.cases()) { ctx->settings.proxy = c.resolver; ... c.text ... }
#include <memory>
#include <string>
#include <vector>

#include "loopback_port.hpp"
#include "proxy_routes.hpp"
#include "tinyproxy.hpp"

namespace ovix::test {

class ProxyFailures {
 public:
  struct Case {
    std::string what;
    std::string proxy;                                          // the proxy's URL
    std::shared_ptr<const platform::proxy::Resolver> resolver;  // every URL through it
    std::string text;
  };

  ProxyFailures() : asking_(asking_options()), refusing_(refusing_options()) {}

  std::vector<Case> cases() const {
    std::vector<Case> out = {
        {"no proxy there", "http://127.0.0.1:" + std::to_string(closed_.port()), nullptr,
         "无法连接到代理服务器，请检查系统的代理设置后重试。"},
        {"credentials asked", asking_.url(), nullptr,
         "代理服务器要求用户名和密码，请在系统的代理设置中填写后重试。"},
        {"tunnel refused", refusing_.url(), nullptr,
         "代理服务器拒绝了连接（HTTP 403），请检查系统的代理设置后重试。"},
    };
    for (auto& c : out) c.resolver = ProxyRoutes::always({c.proxy})->resolver();
    return out;
  }

 private:
  static Tinyproxy::Options asking_options() {
    Tinyproxy::Options o;
    o.basic_auth = {"pupil", "s3cret"};
    return o;
  }
  static Tinyproxy::Options refusing_options() {
    Tinyproxy::Options o;
    o.connect_ports = {1};  // a tunnel to any other port gets 403
    return o;
  }
  LoopbackPort closed_{false};
  Tinyproxy asking_;
  Tinyproxy refusing_;
};

}  // namespace ovix::test
