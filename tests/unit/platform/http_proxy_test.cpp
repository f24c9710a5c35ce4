// The HTTP client on the routes its proxy resolver gives, through a real proxy (tinyproxy).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/http.hpp"
#include "support/fake_https_server.hpp"
#include "support/loopback_port.hpp"
#include "support/proxy_routes.hpp"
#include "support/test_ca.hpp"
#include "support/tinyproxy.hpp"

namespace ovix {
namespace {

using namespace std::chrono_literals;
namespace http = platform::http;
using test::FakeServer;
using test::ProxyRoutes;
using test::Reply;
using test::Tinyproxy;

class HttpProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ca = test::trust_test_ca(); }

  http::Request get(const FakeServer& to, std::vector<std::string> routes) {
    http::Request r;
    r.url = to.base_url() + "/a";
    r.total_timeout = 5s;
    r.ca_file = ca;
    r.max_body = 1 << 20;
    r.proxy = ProxyRoutes::always(std::move(routes))->resolver();
    return r;
  }
  static std::string dead_proxy() {
    static test::LoopbackPort closed(false);  // bound, never listening: refused at once
    return "http://127.0.0.1:" + std::to_string(closed.port());
  }
  std::string hostport(const FakeServer& s) { return "127.0.0.1:" + std::to_string(s.port()); }

  static inline std::string ca;
  FakeServer https_server;
  FakeServer http_server{FakeServer::Mode::http};
  Tinyproxy proxy;
};

TEST_F(HttpProxyTest, GoesThroughTheProxyItIsGiven) {
  https_server.on("GET", "/a", Reply::json(200, "tunnelled"));
  http_server.on("GET", "/a", Reply::json(200, "forwarded"));
  auto tunnelled = http::send(get(https_server, {proxy.url()}));
  auto forwarded = http::send(get(http_server, {proxy.url()}));

  ASSERT_TRUE(tunnelled.ok()) << tunnelled.error;
  EXPECT_EQ(tunnelled.body, "tunnelled");
  ASSERT_TRUE(forwarded.ok()) << forwarded.error;
  EXPECT_EQ(forwarded.body, "forwarded");
  EXPECT_EQ(proxy.requests(),
            (std::vector<std::string>{"CONNECT " + hostport(https_server) + " HTTP/1.1",
                                      "GET http://" + hostport(http_server) + "/a HTTP/1.1"}));
}

TEST_F(HttpProxyTest, DirectIsDirectWhateverTheEnvironmentSays) {
  https_server.on("GET", "/a", Reply::json(200, "{}"));
  // libcurl on its own would take these, loopback included.
  const std::string saved_no = std::getenv("NO_PROXY") ? std::getenv("NO_PROXY") : "";
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  ::unsetenv("NO_PROXY");
  ::unsetenv("no_proxy");
  auto unresolved = get(https_server, {});
  unresolved.proxy.reset();
  auto alone = http::send(unresolved);
  auto said_direct = http::send(get(https_server, {"direct://"}));
  ::unsetenv("https_proxy");
  test::trust_test_ca();  // the loopback exemption back

  EXPECT_TRUE(alone.ok()) << alone.error;
  EXPECT_TRUE(said_direct.ok()) << said_direct.error;
  EXPECT_EQ(https_server.count("/a"), 2u);
  EXPECT_TRUE(proxy.requests().empty()) << proxy.log();
}

TEST_F(HttpProxyTest, RoutesThatCannotBeReachedArePassedOverInOrder) {
  https_server.on("GET", "/a", Reply::json(200, "{}"));
  auto second = http::send(get(https_server, {dead_proxy(), proxy.url(), "direct://"}));
  ASSERT_TRUE(second.ok()) << second.error;
  EXPECT_EQ(proxy.requests().size(), 1u);

  auto last = http::send(get(https_server, {dead_proxy(), "direct://"}));
  ASSERT_TRUE(last.ok()) << last.error;
  EXPECT_EQ(https_server.count("/a"), 2u);
  EXPECT_EQ(proxy.requests().size(), 1u);

  auto none = http::send(get(https_server, {dead_proxy(), dead_proxy()}));
  EXPECT_EQ(none.failure, http::Failure::proxy);
  EXPECT_EQ(none.proxy_status, 0);
  EXPECT_FALSE(none.answered());
}

TEST_F(HttpProxyTest, AProxysRefusalIsToldApartFromTheServers) {
  https_server.on("GET", "/a", Reply::json(200, "{}"));
  http_server.on("GET", "/a", Reply::json(200, "{}"));
  Tinyproxy::Options auth, ports;
  auth.basic_auth = {"pupil", "s3cret"};
  ports.connect_ports = {1};
  Tinyproxy guarded(auth);
  Tinyproxy other_ports(ports);
  const std::string with_credentials = "http://pupil:s3cret@127.0.0.1:" + std::to_string(guarded.port());
  const std::string wrong_credentials = "http://pupil:wrong@127.0.0.1:" + std::to_string(guarded.port());
  struct Case {
    const char* what;
    const FakeServer& server;
    std::string route;
    long proxy_status;  // -1: the request succeeds
  };
  const Case cases[] = {
      {"tunnel without credentials", https_server, guarded.url(), 407},
      {"plain request without credentials", http_server, guarded.url(), 407},
      // tinyproxy answers credentials it does not know with 401 rather than another 407.
      {"tunnel with wrong credentials", https_server, wrong_credentials, 401},
      {"tunnel with credentials", https_server, with_credentials, -1},
      {"plain request with credentials", http_server, with_credentials, -1},
      {"tunnel to a port the proxy refuses", https_server, other_ports.url(), 403},
      {"no proxy there", https_server, dead_proxy(), 0},
  };
  for (const auto& c : cases) {
    auto r = http::send(get(c.server, {c.route}));
    if (c.proxy_status < 0) {
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.error;
      EXPECT_EQ(r.status, 200) << c.what;
      continue;
    }
    EXPECT_EQ(r.failure, http::Failure::proxy) << c.what << ": " << r.error;
    EXPECT_EQ(r.proxy_status, c.proxy_status) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
  }
  EXPECT_EQ(https_server.count("/a"), 1u);
  EXPECT_EQ(http_server.count("/a"), 1u);
}

TEST_F(HttpProxyTest, AStreamsSilenceIsNoticedThroughATunnel) {
  https_server.on("GET", "/a", Reply::streamed([](test::StreamWriter& w) {
                    w.write("data: 1\n\n");
                    w.pause(10s);
                  }));
  http::StreamHandlers handlers;
  std::string got;
  auto last = std::chrono::steady_clock::now();
  handlers.on_data = [&](std::string_view chunk) {
    got.append(chunk);
    last = std::chrono::steady_clock::now();
    return true;
  };
  handlers.keep_going = [&] { return std::chrono::steady_clock::now() - last < 300ms; };
  auto req = get(https_server, {proxy.url()});
  req.total_timeout = 0ms;
  const auto started = std::chrono::steady_clock::now();
  auto r = http::stream(req, handlers);

  EXPECT_EQ(r.failure, http::Failure::aborted);
  EXPECT_EQ(got, "data: 1\n\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace
}  // namespace ovix
