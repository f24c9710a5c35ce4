// The platform's request conventions and error texts, against a fake platform on 127.0.0.1.
#include <thread>

#include "booking_fixture.hpp"
#include "support/hostile_peer.hpp"
#include "support/proxy_failures.hpp"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

class BookingTransport : public BookingTest {};

TEST_F(BookingTransport, BaseUrlFromTheEnvironment) {
  struct Case {
    const char* env;
    std::string want;
  };
  // With no variable set the built-in base is returned; the table below uses it as the expected
  // value for blank or unreadable settings.
  const std::string builtin = booking::site_base(std::nullopt);
  EXPECT_TRUE(builtin.starts_with("https://"));
  EXPECT_EQ(builtin.find('/', 8), std::string::npos) << "an origin, no path";
  const Case cases[] = {
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"https://a.example///", "https://a.example"},
      {"  \t ", builtin},
      {"", builtin},
      {"///", ""},
      {"https://a.example/ ", "https://a.example/ "},
      {" https://a.example", " https://a.example"},
      {"\xff\xfe", builtin},
  };
  for (const auto& c : cases)
    EXPECT_EQ(booking::site_base(std::string(c.env)), c.want) << "[" << c.env << "]";
}

TEST_F(BookingTransport, RequestsCarryTheConventions) {
  // The handlers sit under /api while the calls below pass "/probe" and "/post", so the transport
  // adds the prefix itself.
  server.on("GET", "/api/probe", Reply::json(200, R"({"x":1})"));
  server.on("POST", "/api/post", Reply::json(201, R"({"y":2})"));
  auto anon = booking::get_json(booking(), std::nullopt, "/probe");
  ASSERT_TRUE(anon.ok()) << anon.error();
  EXPECT_EQ(json::write(anon.value()), R"({"x":1})");
  auto with = booking::get_json(booking(), std::string("tok-1"), "/probe");
  ASSERT_TRUE(with.ok());
  // The keys go in as zeta, alpha and, inside alpha, b, a. The body recorded by the server has
  // them sorted at both levels, so insertion order does not reach the wire.
  json::Value body = json::Value::object();
  body.set("zeta", 1);
  body.set("alpha", json::Value::object());
  body.as_object().back().second.set("b", true);
  body.as_object().back().second.set("a", "文");
  auto posted = booking::post_json(booking(), "tok-2", "/post", body);
  ASSERT_TRUE(posted.ok());
  // post_json hands back the status next to the body, whereas get_json yields the body alone.
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(json::write(posted->body), R"({"y":2})");

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // These hold for all three requests, including the anonymous one, which differs only in having
  // no authorization header.
  for (const auto& r : reqs) {
    EXPECT_EQ(r.header("user-agent"), "OVIX-Optimizer/" OVIX_VERSION " (Macintosh; macOS)");
    EXPECT_FALSE(r.header("x-ovix-device"));
  }
  EXPECT_FALSE(reqs[0].header("authorization"));
  EXPECT_EQ(reqs[1].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(reqs[2].header("authorization"), "Bearer tok-2");
  EXPECT_EQ(reqs[2].body, R"({"alpha":{"a":"文","b":true},"zeta":1})");
  // A search rather than an equality test, so a parameter after the media type would be accepted.
  EXPECT_NE(reqs[2].header("content-type").value_or("").find("application/json"), std::string::npos);
}

TEST_F(BookingTransport, ErrorTextsPerAnswer) {
  struct Case {
    Reply reply;
    std::string get_error;  // empty: the GET succeeds
    int post_status;        // 0: the POST fails with get_error too
  };
  // The platform's own text is used when the body is an object whose error is a string. A number
  // there, an HTML page or an array leads to the text with the HTTP status.
  const Case cases[] = {
      {Reply::json(500, R"({"error":"服务维护中"})"), "服务维护中", 500},
      {Reply::json(409, R"({"error":12})"), "约课平台返回异常（HTTP 409）", 409},
      {Reply::json(400, R"({"error":""})"), "", 400},
      {Reply::text(502, "<html>bad gateway</html>"), "约课平台返回异常（HTTP 502）", 502},
      {Reply::json(404, R"(["error"])"), "约课平台返回异常（HTTP 404）", 404},
      {Reply::dropped(), "无法连接到约课平台，请检查网络后重试。", 0},
  };
  for (const auto& c : cases) {
    server.on("GET", "/api/x", c.reply);
    server.on("POST", "/api/x", c.reply);
    auto got = booking::get_json(booking(), std::string("t"), "/x");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.get_error);
    // post_json treats an answer with an error status as a success and leaves the judgement to its
    // caller; it fails here only when no answer arrives, as with the dropped connection.
    auto posted = booking::post_json(booking(), "t", "/x", json::Value::object());
    if (c.post_status == 0) {
      ASSERT_FALSE(posted.ok());
      EXPECT_EQ(posted.error(), c.get_error);
    } else {
      ASSERT_TRUE(posted.ok()) << posted.error();
      EXPECT_EQ(posted->status, c.post_status);
    }
  }
  // A 2xx body that is not JSON reaches the caller as null.
  server.on("GET", "/api/x", Reply::text(200, "not json"));
  auto null_body = booking::get_json(booking(), std::nullopt, "/x");
  ASSERT_TRUE(null_body.ok());
  EXPECT_TRUE(null_body->is_null());
}

TEST_F(BookingTransport, TimeOutAndUnreachableTexts) {
  init_site(server.base_url(), 300ms);
  server.on("GET", "/api/slow", Reply::json(200, "{}").after(2s));
  auto slow = booking::get_json(booking(), std::nullopt, "/slow");
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(), "连接约课平台超时，请检查网络后重试。");

  // A base that is no URL at all gives the same text as a port that nobody answers, and not the
  // timeout text, despite the short limit.
  for (const char* base : {"///", "http://127.0.0.1:1", "not a url"}) {
    init_site(base, 300ms);
    auto got = booking::get_json(booking(), std::nullopt, "/x");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "无法连接到约课平台，请检查网络后重试。") << base;
  }
}

// The platform as reached through the system's proxy (`resolver`): a context of its own.
class BookingThroughProxy : public BookingTest {
 protected:
  // Each call replaces the app with a fresh context and a new Booking on the same store, so a test
  // can switch resolvers in a loop. The resolver must be in the site before the Booking is made,
  // because the site is moved into it.
  void through(std::shared_ptr<const platform::proxy::Resolver> resolver) {
    booking::Site site{server.base_url(), ca, 5s};
    site.proxy = std::move(resolver);
    app = AppHandle(context_with(app_shell()));
    app.manage(std::make_shared<booking::Booking>(store, kService, std::move(site)));
  }
};

TEST_F(BookingThroughProxy, ThePlatformIsReachedThroughIt) {
  Tinyproxy proxy;
  through(ProxyRoutes::always({proxy.url()})->resolver());
  server.on("GET", "/api/x", Reply::json(200, R"({"ok":true})"));
  ASSERT_TRUE(booking::get_json(booking(), std::nullopt, "/x").ok());
  // The whole list is compared, so exactly one CONNECT for the server's host and port must have
  // passed the proxy.
  EXPECT_EQ(proxy.requests(),
            std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1"});
}

TEST_F(BookingThroughProxy, AFailingProxyIsNamed) {
  ProxyFailures failures;
  for (const auto& c : failures.cases()) {
    SCOPED_TRACE(c.what);
    through(c.resolver);
    auto got = booking::get_json(booking(), std::nullopt, "/x");
    ASSERT_FALSE(got.ok());
    // get_json and connect must both report the text for the particular proxy failure instead of
    // the general unreachable text.
    EXPECT_EQ(got.error(), c.text);
    auto connected = booking::connect(app, "parent@example.com", "13800001111");
    ASSERT_FALSE(connected.ok());
    EXPECT_EQ(connected.error(), c.text);
  }
  // Nothing arrived at the platform in any case, so a failing proxy is not bypassed with a direct
  // connection.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(BookingTransport, HostileAnswersFailWithTheirOwnTextAndReplaceNothing) {
  const std::string too_large = "约课平台返回的内容过大，已停止接收，请稍后重试。";
  connect_as("held", "held@example.com");
  // The answers are built from the default record limit of a Site, so they follow if that limit
  // changes.
  for (const auto& h : hostile_answers(booking::Site{}.record_limit)) {
    server.on("GET", "/api/x", h.reply);
    server.on("POST", "/api/x", h.reply);
    server.on("POST", "/api/auth/login", h.reply);
    EXPECT_EQ(booking::get_json(booking(), std::string("held"), "/x").error(), too_large) << h.name;
    // Unlike an error status, an oversized answer makes post_json itself fail, so no caller sees a
    // partial body.
    EXPECT_EQ(booking::post_json(booking(), "held", "/x", json::Value::object()).error(), too_large)
        << h.name;
    EXPECT_EQ(booking::connect(app, "new@example.com", "13800000000").error(), too_large) << h.name;
    auto held = booking().load();  // the login held before is kept
    ASSERT_TRUE(held) << h.name;
    EXPECT_EQ(held->token, "held") << h.name;
    // The login is checked both as loaded and in the store, because a failed connect must leave
    // both as they were.
    EXPECT_EQ(store->peek(kService, "booking-token"), "held") << h.name;
  }
  // A list may hold more than a record.
  server.on("GET", "/api/list", Reply::ones(1 << 20));
  // The same answer is refused under the default limit and accepted below with AnswerSize::list,
  // so callers that expect lists must ask for the larger limit. The list read has 524288 elements,
  // half the 1048576 passed to Reply::ones.
  EXPECT_EQ(booking::get_json(booking(), std::nullopt, "/list").error(), too_large);
  auto list = booking::get_json(booking(), std::nullopt, "/list", booking::AnswerSize::list);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->as_array().size(), 1u << 19);
}

TEST_F(BookingTransport, Http401ForgetsTheCredentials) {
  connect_as("tok-1");
  server.on("GET", "/api/x", Reply::json(401, R"({"error":"expired"})"));
  server.on("POST", "/api/x", Reply::json(401, R"({"error":"expired"})"));
  auto got = booking::get_json(booking(), std::string("tok-1"), "/x");
  ASSERT_FALSE(got.ok());
  // The platform's own "expired" is not shown; a 401 gives this fixed text whatever its body says.
  EXPECT_EQ(got.error(), "BOOKING_AUTH:约课账户登录已过期，请重新连接。");
  EXPECT_FALSE(booking().load());
  EXPECT_FALSE(store->contains(kService, "booking-token"));
  EXPECT_FALSE(store->contains(kService, "booking-email"));
  EXPECT_EQ(booking().session(), (BookingSession{false, std::nullopt}));

  // The first 401 removed the login, so a new one is needed to see post_json drop it as well.
  connect_as("tok-2");
  auto posted = booking::post_json(booking(), "tok-2", "/x", json::Value::object());
  ASSERT_FALSE(posted.ok());
  EXPECT_EQ(posted.error(), "BOOKING_AUTH:约课账户登录已过期，请重新连接。");
  EXPECT_FALSE(booking().load());
}

// The request carried no token, yet the login held when it was sent is dropped. The next test
// shows the limit of this rule: a login saved after the request was sent survives.
TEST_F(BookingTransport, AnAnonymous401ForgetsTheHeldLoginToo) {
  connect_as("tok");
  server.on("GET", "/api/x", Reply::json(401, "{}"));
  EXPECT_EQ(booking::get_json(booking(), std::nullopt, "/x").error(),
            "BOOKING_AUTH:约课账户登录已过期，请重新连接。");
  EXPECT_FALSE(booking().load());
  EXPECT_FALSE(store->contains(kService, "booking-token"));
}

TEST_F(BookingTransport, A401ForAnOldTokenKeepsANewerOne) {
  connect_as("old");
  // The user reconnects while a request with the old token is on its way.
  server.on("GET", "/api/x", [this](const RecordedRequest&) {
    booking().save("new", "parent@example.com");
    return Reply::json(401, "{}");
  });
  auto got = booking::get_json(booking(), std::string("old"), "/x");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().starts_with("BOOKING_AUTH:"));
  auto held = booking().load();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->token, "new");
  EXPECT_EQ(store->peek(kService, "booking-token"), "new");

  // The same for an anonymous request sent before the user connected.
  booking::disconnect(app);
  // Nothing was held when this request left, so the login saved meanwhile cannot be the one
  // refused and must stay.
  server.on("GET", "/api/y", [this](const RecordedRequest&) {
    booking().save("newer", "parent@example.com");
    return Reply::json(401, "{}");
  });
  EXPECT_FALSE(booking::get_json(booking(), std::nullopt, "/y").ok());
  ASSERT_TRUE(booking().load());
  EXPECT_EQ(booking().load()->token, "newer");
}

}  // namespace
}  // namespace ovix::test
