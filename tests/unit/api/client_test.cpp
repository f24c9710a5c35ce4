/*
 * Checks how requests to the service are addressed, built and sent, and how failures and bad
 * answers reach the caller. The two address tests are plain tables without network traffic. The
 * others register a reply on a local fake server, call the client with a Service holding base,
 * device and CA file, then inspect the result and the requests the server recorded. A reply has to
 * be registered before the call it answers, and the CA is set up once before the first of these
 * tests.
 */
#include "api/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "api/points.hpp"
#include "api/remote_config.hpp"
#include "json/json.hpp"
#include "support/fake_https_server.hpp"
#include "support/hostile_peer.hpp"
#include "support/test_ca.hpp"

namespace ovix {
namespace {

using namespace std::chrono_literals;
namespace http = platform::http;
using test::FakeServer;
using test::Reply;

// A value that is empty, only white space or not valid Unicode counts as unset. Other values are
// taken unchanged, outer spaces included, so a badly typed one fails later as a URL instead of
// being repaired here.
TEST(ApiBase, IsTheEnvironmentValueUntrimmedOrTheBuiltInOne) {
  const std::string builtin(api::kBuiltinBase);
  struct Case {
    std::optional<std::string> env;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, builtin},
      {"", builtin},
      {" \t\n", builtin},
      {"\xE3\x80\x80", builtin},  // U+3000 alone is white space too
      {"\xFF\xFE", builtin},      // not valid Unicode
      {" https://h.example/ ", " https://h.example/ "},
      {"http://127.0.0.1:9", "http://127.0.0.1:9"},
  };
  for (const auto& c : cases) EXPECT_EQ(api::api_base(c.env), c.expected) << (c.env ? *c.env : "(unset)");
  // The built-in base has to meet the rule that the next test sets for service addresses.
  EXPECT_EQ(builtin.rfind("https://", 0), 0u);
}

TEST(ApiBase, OnlyHttpsOrLoopbackHttpIsAllowed) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.example.com/api/app/me", true},
      {"https://203.0.113.9:8443/x", true},
      {"http://127.0.0.1:8080/api/app/me", true},
      {"http://localhost/api", true},
      {"http://LOCALHOST:1/api", true},
      {"http://[::1]:8080/api", true},
      {"HTTP://127.0.0.1/x", true},
      {"http://example.com/api", false},
      {"http://127.0.0.1.example.com/api", false},
      {"http://127.0.0.1:80@evil.example/api", false},
      {"http://10.0.0.1/api", false},
      {"http://127.0.0.2/api", false},
      {"ftp://127.0.0.1/api", false},
      {"file:///etc/passwd", false},
      {" https://api.example.com/x", false},  // an untrimmed base does not form a URL
      {"api.example.com/x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(api::allowed_service_url(c.url), c.allowed) << c.url;
}

// The server is new for each test, so its request counts start at zero, while the CA file is
// shared by the whole suite.
class ApiClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ca = test::trust_test_ca(); }
  // The service at `base` as device `device`.
  static api::Service at(std::string base, std::string device = "d") {
    return {std::move(base), std::move(device), ca};
  }
  api::Service service(std::string device = "d") const { return at(server.base_url(), std::move(device)); }

  // Static because SetUpTestSuite() fills it before a fixture object exists.
  static inline std::string ca;
  FakeServer server;
};

TEST_F(ApiClientTest, RequestsCarryTheDeviceAndBearerHeaders) {
  server.on("GET", "/api/app/points", Reply::json(200, "{}"));
  auto with = api::get(service("dev-42"), "/api/app/points", std::string("tok-9"));
  ASSERT_TRUE(with.ok()) << with.error;
  // Without a token the authorization header must be absent, not sent empty; the device header
  // goes out either way.
  auto without = api::get(service("dev-42"), "/api/app/points", std::nullopt);
  ASSERT_TRUE(without.ok()) << without.error;

  auto recorded = server.requests("/api/app/points");
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].method, "GET");
  EXPECT_EQ(recorded[0].header("x-ovix-device"), "dev-42");
  EXPECT_EQ(recorded[0].header("authorization"), "Bearer tok-9");
  EXPECT_EQ(recorded[1].header("x-ovix-device"), "dev-42");
  EXPECT_FALSE(recorded[1].header("authorization"));
  EXPECT_TRUE(recorded[0].body.empty());

  // Building a request sends nothing, so the 12 second limit and the CA file can be checked on the
  // object itself.
  auto req = api::service_request(service(), "GET", "/x", std::nullopt);
  EXPECT_EQ(req.total_timeout, std::chrono::milliseconds(12000));
  EXPECT_EQ(req.ca_file, ca);
}

// Keys are set out of order at the top, in the nested object and in the object inside the array,
// so a sort that covered only the top level would fail the comparison.
TEST_F(ApiClientTest, BodiesAreCompactWithKeysSortedAtEveryLevel) {
  server.on("POST", "/api/app/sync", Reply::json(200, "{}"));
  json::Value body = json::Value::object();
  body.set("phone", "13800000000");
  body.set("deviceId", "d");
  json::Value inner = json::Value::object();
  inner.set("z", 1);
  inner.set("a", json::Value(json::Array{json::Value(json::Object{{"y", true}, {"b", nullptr}})}));
  body.set("nested", inner);
  body.set("account", "a@b.cn");
  auto resp = api::post_json(service("dev"), "/api/app/sync", std::string("t"), body);
  ASSERT_TRUE(resp.ok()) << resp.error;

  auto rec = server.requests("/api/app/sync").at(0);
  EXPECT_EQ(rec.method, "POST");
  EXPECT_EQ(
      rec.body,
      R"({"account":"a@b.cn","deviceId":"d","nested":{"a":[{"b":null,"y":true}],"z":1},"phone":"13800000000"})");
  EXPECT_EQ(rec.header("content-type"), "application/json");
  EXPECT_EQ(rec.header("authorization"), "Bearer t");

  // An empty object is sent as "{}".
  api::post_json(service("dev"), "/api/app/sync", std::string("t"), json::Value::object());
  EXPECT_EQ(server.requests("/api/app/sync").at(1).body, "{}");
}

// Base and path are simply put together: a base ending in "/" gives "//api/app/me", and the server
// sees both slashes.
TEST_F(ApiClientTest, TheBaseIsJoinedAsIsAndEachRequestGoesToItsService) {
  server.on("GET", "//api/app/me", Reply::json(200, R"({"ok":false})"));
  api::me(at(server.base_url() + "/"), "t");
  EXPECT_EQ(server.count("//api/app/me"), 1u);

  // The address comes from the Service passed to the call, so a second server gets its request
  // although the first was used before.
  FakeServer second;
  second.on("GET", "/api/app/me", Reply::json(200, R"({"ok":false})"));
  api::me(at(second.base_url()), "t");
  EXPECT_EQ(second.count("/api/app/me"), 1u);
}

TEST_F(ApiClientTest, RedirectsAreNotFollowedSoTheBearerStaysHome) {
  // This server would answer with a valid account, so following the redirect would show twice:
  // me() would succeed and a request would be recorded here.
  FakeServer elsewhere;
  elsewhere.on("GET", "/api/app/me",
               Reply::json(200, R"({"ok":true,"account":{"account":"x","phoneMasked":"1"}})"));
  server.on("GET", "/api/app/me",
            Reply::json(302, "").with_header("Location", elsewhere.base_url() + "/api/app/me"));

  // The 302 itself is handed to the caller; its empty body does not decode, so me() has no
  // account.
  auto resp = api::get(service(), "/api/app/me", std::string("secret"));
  EXPECT_EQ(resp.status, 302);
  EXPECT_FALSE(api::me(service(), "secret"));
  EXPECT_EQ(elsewhere.requests().size(), 0u);
}

TEST_F(ApiClientTest, AForbiddenBaseFailsBeforeAnyTraffic) {
  FakeServer plain(FakeServer::Mode::http);
  plain.on("GET", "/api/app/me",
           Reply::json(200, R"({"ok":true,"account":{"account":"x","phoneMasked":"1"}})"));
  // Plain HTTP is fine on the loopback names.
  EXPECT_TRUE(api::me(at(plain.base_url()), "t"));
  EXPECT_TRUE(api::me(at("http://localhost:" + std::to_string(plain.port())), "t"));
  EXPECT_EQ(plain.count("/api/app/me"), 2u);

  // A plain HTTP host that is not loopback, a foreign scheme on a loopback address, and a loopback
  // address that is only user information. The last two name the running server's port, so a
  // request that slipped through could be counted.
  for (std::string base :
       {std::string("http://example.invalid"), "ftp://127.0.0.1:" + std::to_string(plain.port()),
        "http://127.0.0.1:" + std::to_string(plain.port()) + "@example.invalid"}) {
    auto resp = api::get(at(base), "/api/app/me", std::string("t"));
    // Refused is its own kind of failure, distinct from a connection that was tried and failed.
    EXPECT_EQ(resp.failure, http::Failure::refused) << base;
    EXPECT_FALSE(resp.answered());
    EXPECT_FALSE(api::me(at(base), "t"));
  }
  // Still the two requests from the allowed bases.
  EXPECT_EQ(plain.count("/api/app/me"), 2u);
}

TEST_F(ApiClientTest, TimeOutsAreToldApartFromConnectionFailures) {
  // The reply comes after 2 seconds and the client gives up after 0.3, so the default limit of 12
  // seconds is replaced for this request.
  server.on("GET", "/api/app/me", Reply::json(200, R"({"ok":true})").after(2000ms));
  auto slow = api::service_request(service(), "GET", "/api/app/me", std::nullopt);
  slow.total_timeout = 300ms;
  EXPECT_EQ(api::send(slow).failure, http::Failure::timed_out);

  int closed_port;
  {
    // The port was in use a moment ago and is released when this server goes out of scope, so
    // connecting to it should be refused at once.
    FakeServer gone;
    closed_port = gone.port();
  }
  auto refused =
      api::get(at("https://127.0.0.1:" + std::to_string(closed_port)), "/api/app/me", std::nullopt);
  EXPECT_EQ(refused.failure, http::Failure::connect);
  EXPECT_FALSE(refused.timed_out());
}

// An account needs a body that decodes completely and an ok that is the boolean true. The text
// "true", a repeated ok, or an account without phoneMasked gives none; unknown keys do no harm.
TEST_F(ApiClientTest, MeAnswersTheAccountOnlyForAnAcceptedDecodedReply) {
  const std::string account = R"({"account":"a@b.cn","phoneMasked":"138****0000"})";
  struct Case {
    int status;
    std::string body;
    bool account;
  };
  const Case cases[] = {
      {200, R"({"ok":true,"account":)" + account + "}", true},
      {401, R"({"ok":true,"account":)" + account + "}", true},  // the status plays no part
      {200, R"({"ok":true,"account":)" + account + R"(,"extra":[1,2]})", true},
      {200, R"([true,)" + account + "]", true},
      {200, R"({"ok":true})", false},
      {200, R"({"ok":true,"account":null})", false},
      {200, R"({"ok":false,"account":)" + account + "}", false},
      {200, R"({"account":)" + account + "}", false},
      {200, R"({"ok":true,"ok":true,"account":)" + account + "}", false},
      {200, R"({"ok":true,"account":{"account":"a@b.cn"}})", false},
      {200, R"({"ok":"true","account":)" + account + "}", false},
      {500, "<html>oops</html>", false},
      {200, "", false},
  };
  for (const auto& c : cases) {
    server.on("GET", "/api/app/me", Reply::json(c.status, c.body));
    auto got = api::me(service("dev"), "tok");
    EXPECT_EQ(got.has_value(), c.account) << c.status << " " << c.body;
    if (got) {
      EXPECT_EQ(got->account, "a@b.cn");
      EXPECT_EQ(got->phone_masked, "138****0000");
    }
  }
  auto rec = server.requests("/api/app/me").at(0);
  EXPECT_EQ(rec.header("authorization"), "Bearer tok");
  EXPECT_EQ(rec.header("x-ovix-device"), "dev");

  // A connection that ends without a reply also gives no account, and me() reports no reason.
  server.on("GET", "/api/app/me", Reply::dropped());
  EXPECT_FALSE(api::me(service("dev"), "tok"));
}

// The three calls share the limit for single records but report its breach differently: me() and
// config() give no value, points() gives its general error text.
TEST_F(ApiClientTest, HostileAnswersAreStoppedAtTheRecordLimitAndReadAsUnreadBodies) {
  for (const auto& h : test::hostile_answers(api::AnswerLimits{}.record)) {
    for (const char* path : {"/api/app/me", "/api/app/points", "/api/app/config"})
      server.on("GET", path, h.reply);
    auto raw = api::get(service(), "/api/app/me", "tok");
    EXPECT_TRUE(raw.too_large()) << h.name << ": " << raw.error;
    // The status arrives before the body, so it is known even though the body was cut off.
    EXPECT_EQ(raw.status, 200) << h.name;
    EXPECT_FALSE(api::me(service(), "tok")) << h.name;
    auto points = api::points(service(), "tok");
    ASSERT_FALSE(points.ok()) << h.name;
    EXPECT_EQ(points.error(), "读取积分失败。") << h.name;
    EXPECT_FALSE(api::config(service(), "tok")) << h.name;
  }
  // Nesting deeper than the reader goes, within the limit: a body that does not decode.
  server.on("GET", "/api/app/points", Reply::json(200, std::string(100000, '[')));
  EXPECT_EQ(api::points(service(), "tok").error(), "读取积分失败。");
}

}  // namespace
}  // namespace ovix
