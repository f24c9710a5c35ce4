/*
 * Drives the HTTP client against a fake server and checks both ends: the response the caller gets
 * and the requests the server recorded. Routes are registered first, then a request goes through
 * send, which gathers the body into the response, or through stream, which passes head and chunks
 * to handlers that can stop the transfer. A response keeps transport failure apart from HTTP
 * status, so the tests check the two separately. The URL tests at the end need no server and call
 * the parsing and resolving helpers directly.
 */
#include "platform/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_https_server.hpp"
#include "support/test_ca.hpp"

namespace ovix {
namespace {

using namespace std::chrono_literals;
namespace http = platform::http;
using test::FakeServer;
using test::Reply;

class HttpTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the suite's first test, so ca is already filled when get()
  // copies it into a request.
  static void SetUpTestSuite() { ca = test::trust_test_ca(); }

  // Gives a request that trusts the test CA, with finite limits: five seconds overall and
  // 1,048,576 body bytes. A test that needs other limits changes the returned copy before sending.
  http::Request get(std::string path) {
    http::Request r;
    r.url = server.base_url() + path;
    r.total_timeout = 5s;
    r.ca_file = ca;
    r.max_body = 1 << 20;
    return r;
  }

  // Static because the static SetUpTestSuite fills it before a fixture object exists.
  static inline std::string ca;

  // GoogleTest builds a new fixture for every test, so routes, recorded requests and counts start
  // empty and do not leak between tests.
  FakeServer server;
};

TEST_F(HttpTest, WholeBodyWithHeadersAndBearer) {
  // The route is registered without the query, though the request adds ?q=1. The server matches on
  // the path and records the full target separately.
  server.on("GET", "/a", Reply::json(201, R"({"ok":true})").with_header("X-Reply", "yes"));
  auto req = get("/a?q=1");
  req.headers = {{"x-ovix-device", "dev-1"}};
  req.bearer = "tok-123";
  auto resp = http::send(req);

  // ok() speaks of the transfer, not of a 200: it holds here for 201 and in the redirect test for
  // 302. Asserted first so that a failed transfer reports its error instead of a row of
  // mismatches.
  ASSERT_TRUE(resp.ok()) << resp.error;
  EXPECT_EQ(resp.status, 201);
  EXPECT_EQ(resp.body, R"({"ok":true})");
  // The reply was given X-Reply, so this lookup also shows that header names are matched without
  // regard to case.
  EXPECT_EQ(resp.header("x-reply"), "yes");
  auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "GET");
  EXPECT_EQ(recorded[0].path, "/a");
  EXPECT_EQ(recorded[0].target, "/a?q=1");
  EXPECT_EQ(recorded[0].header("x-ovix-device"), "dev-1");
  // The caller sets the bare token; the client adds the Bearer scheme itself. A caller that
  // included it would send the word twice.
  EXPECT_EQ(recorded[0].header("authorization"), "Bearer tok-123");
  EXPECT_FALSE(recorded[0].header("user-agent"));  // we set none of our own
}

TEST_F(HttpTest, PostsBodyAsGivenWithoutExpectRoundTrip) {
  server.on("POST", "/p", Reply::json(200, "{}"));
  // With the JSON around it the body is 5,008 bytes. Size matters because libcurl can announce a
  // larger POST with an Expect header and wait for the server's go-ahead before it sends the body.
  std::string big(5000, 'x');
  auto req = get("/p");
  req.method = "POST";
  req.body = R"({"a":")" + big + R"("})";
  req.content_type = "application/json";
  auto resp = http::send(req);

  ASSERT_TRUE(resp.ok()) << resp.error;
  auto rec = server.requests().at(0);
  EXPECT_EQ(rec.method, "POST");
  EXPECT_EQ(rec.body, *req.body);
  EXPECT_EQ(rec.header("content-type"), "application/json");
  EXPECT_FALSE(rec.header("expect"));
  EXPECT_FALSE(rec.header("authorization"));
}

TEST_F(HttpTest, FailuresAreToldApart) {
  // The delay is far beyond the 300 ms limit set below, and the 1500 ms bound lies between the
  // two. The test therefore passes only if the time limit ended the wait, with slack for a slow
  // machine.
  server.on("GET", "/slow", Reply::text(200, "late").after(2000ms));
  server.on("GET", "/drop", Reply::dropped());

  auto slow = get("/slow");
  slow.total_timeout = 300ms;
  auto t0 = std::chrono::steady_clock::now();
  auto r1 = http::send(slow);
  EXPECT_EQ(r1.failure, http::Failure::timed_out);
  EXPECT_TRUE(r1.timed_out());
  // Zero stands for no response head received, so it cannot be confused with a real HTTP status.
  EXPECT_EQ(r1.status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);

  // Here the connection is made and then lost, which counts as transfer. The connect failure
  // further down is for a peer that was never reached.
  auto r2 = http::send(get("/drop"));
  EXPECT_EQ(r2.failure, http::Failure::transfer) << r2.error;
  EXPECT_EQ(r2.status, 0);

  // A port nobody listens on.
  int closed_port;
  {
    // Borrows a port number from a real server and lets the scope end, so the listener is gone
    // before the request is made. A fixed number might be in use on the test machine.
    FakeServer gone(FakeServer::Mode::http);
    closed_port = gone.port();
  }
  http::Request refused;
  refused.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  refused.max_body = 1024;
  auto r3 = http::send(refused);
  EXPECT_EQ(r3.failure, http::Failure::connect) << r3.error;
  EXPECT_FALSE(r3.error.empty());

  http::Request bad;
  bad.url = "not a url";
  bad.max_body = 1024;
  // A URL that cannot be used is reported as a connect failure too, not as refused, which the next
  // cases show for unacceptable header values.
  EXPECT_EQ(http::send(bad).failure, http::Failure::connect);

  // A value with a line break could smuggle in headers of its own: nothing is sent.
  server.on("GET", "/h", Reply::text(200, "ok"));
  // The bearer case uses CR LF and the header case a lone LF, so both forms of line break are
  // covered. The count of zero shows that the check comes before the request goes out.
  auto injected = get("/h");
  injected.bearer = "tok\r\nX-Evil: 1";
  EXPECT_EQ(http::send(injected).failure, http::Failure::refused);
  auto in_header = get("/h");
  in_header.headers = {{"x-ovix-device", "d\nX-Evil: 1"}};
  EXPECT_EQ(http::send(in_header).failure, http::Failure::refused);
  EXPECT_EQ(server.count("/h"), 0u);
}

TEST_F(HttpTest, StatusIsKeptWhenTheBodyBreaks) {
  // The reply announces 100 bytes but writes ten, so the client sees the connection end early. The
  // unusual 206 shows that the status comes from the head the server sent and is not a default.
  auto truncated = Reply::streamed([](test::StreamWriter& w) { w.write("only ten b"); }, "text/plain", 100);
  truncated.status = 206;
  server.on("GET", "/t", truncated);
  auto resp = http::send(get("/t"));
  EXPECT_EQ(resp.failure, http::Failure::transfer);
  EXPECT_EQ(resp.status, 206);
  EXPECT_TRUE(resp.answered());
  // The part that did arrive is kept after a broken transfer, unlike a body over its limit, which
  // is dropped.
  EXPECT_EQ(resp.body, "only ten b");
}

TEST_F(HttpTest, ABodyPastItsLimitStopsTheTransferAsItArrives) {
  constexpr std::size_t kLimit = 256 * 1024;
  // Shared with the endless reply, which adds to it while the client is reading. Hence the atomic,
  // and the shared pointer that keeps it alive for both sides.
  auto written = std::make_shared<std::atomic<std::size_t>>(0);
  // The body is 262,144 spaces and a final 1, so 262,145 bytes. It passes with a limit of kLimit +
  // 1 and fails with kLimit: a body of exactly the limit is allowed.
  server.on("GET", "/exact", Reply::json(200, std::string(kLimit, ' ') + "1"));
  server.on("GET", "/announced", Reply::ones(1 << 20));
  server.on("GET", "/endless", Reply::endless("[", "[1],", {}, written));
  // The opening bracket and 256 chunks of 1,024 spaces make 262,145 bytes, one over kLimit. With 1
  // ms between chunks that takes well under the five seconds from get(), so the size limit is met
  // first.
  server.on("GET", "/drip", Reply::endless("[", std::string(1024, ' '), 1ms));
  struct Case {
    const char* path;
    std::size_t limit;
    http::Failure failure;
  };
  const Case cases[] = {
      {"/exact", kLimit + 1, http::Failure::none},
      {"/exact", kLimit, http::Failure::too_large},
      {"/announced", kLimit, http::Failure::too_large},  // refused on its Content-Length
      {"/endless", kLimit, http::Failure::too_large},
      {"/drip", kLimit, http::Failure::too_large},  // long before the time limit
  };
  for (const auto& c : cases) {
    auto req = get(c.path);
    req.max_body = c.limit;
    auto resp = http::send(req);
    EXPECT_EQ(resp.failure, c.failure) << c.path << ": " << resp.error;
    EXPECT_EQ(resp.status, 200) << c.path;
    // An oversized body is not handed over in part, so a caller cannot take the cut-off start for
    // a whole document. The status is still there.
    if (c.failure == http::Failure::too_large) {
      EXPECT_TRUE(resp.body.empty()) << c.path;
    }
  }
  // The endless body was cut off near the limit: what the peer got out is the limit and what
  // the sockets on the way hold, nowhere near what it would have sent in the time limit.
  EXPECT_LT(written->load(), kLimit + (16u << 20));

  // A streamed body is handed on whatever its length.
  std::size_t streamed = 0;
  http::StreamHandlers h;
  h.on_data = [&](std::string_view chunk) {
    streamed += chunk.size();
    return true;
  };
  auto req = get("/announced");
  // A limit of one byte would fail at once in send. The handler gets the full 1,048,577 bytes, so
  // a caller of stream has to bound its own storage.
  req.max_body = 1;
  EXPECT_TRUE(http::stream(req, h).ok());
  EXPECT_EQ(streamed, (1u << 20) + 1);
}

// No request follows a redirect: the service's, the booking platform's and the update's take the
// 3xx as their answer, and the installer's file request sends each hop itself.
TEST_F(HttpTest, ARedirectIsTheAnswer) {
  server.on("GET", "/from", Reply::text(302, "").with_header("Location", "/to"));
  server.on("GET", "/to", Reply::text(200, "arrived"));

  auto resp = http::send(get("/from"));
  ASSERT_TRUE(resp.ok()) << resp.error;
  EXPECT_EQ(resp.status, 302);
  // Location comes back as the server wrote it, still relative. A caller that wants to go on has
  // to resolve it against the request's URL, as resolve_url does.
  EXPECT_EQ(resp.header("location"), "/to");
  http::StreamHandlers handlers;
  long head = 0;
  handlers.on_head = [&](const http::Response& h) {
    head = h.status;
    return true;
  };
  EXPECT_TRUE(http::stream(get("/from"), handlers).ok());
  EXPECT_EQ(head, 302);
  EXPECT_EQ(server.count("/to"), 0u);
}

TEST_F(HttpTest, CertificateVerificationStaysOn) {
  // Must outlive the server below, which gets only a raw pointer. Being declared first, it is
  // destroyed last.
  auto other_ca = test::TestCa::create();
  FakeServer untrusted(FakeServer::Mode::https, other_ca.get());
  untrusted.on("GET", "/", Reply::text(200, "hi"));
  http::Request req;
  req.url = untrusted.base_url() + "/";
  req.max_body = 1024;
  auto resp = http::send(req);
  EXPECT_EQ(resp.failure, http::Failure::certificate) << resp.error;
  EXPECT_EQ(resp.certificate, http::Certificate::untrusted);
  // Verification fails during the TLS handshake, before the request line is sent, so the route is
  // never reached.
  EXPECT_EQ(untrusted.count("/"), 0u);

  // The same server is trusted once its own CA is named for the request.
  req.ca_file = other_ca->ca_cert.string();
  EXPECT_TRUE(http::send(req).ok());
}

// A refused certificate is its own failure, with the reason, not a connection that failed.
TEST_F(HttpTest, RefusedCertificatesSayWhy) {
  using Leaf = test::TestCa::Leaf;
  // Apart from the self-signed one, these leaves come from the CA the request names, so trust is
  // not what fails and the leaf's own defect has to be reported. The self-signed leaf has no such
  // issuer and ends as untrusted.
  const std::vector<std::pair<Leaf, http::Certificate>> cases = {
      {Leaf::expired, http::Certificate::expired},
      {Leaf::not_yet_valid, http::Certificate::not_yet_valid},
      {Leaf::wrong_host, http::Certificate::wrong_host},
      {Leaf::self_signed, http::Certificate::untrusted},
  };
  for (const auto& [leaf, reason] : cases) {
    SCOPED_TRACE(static_cast<int>(leaf));
    auto ca_with = test::TestCa::shared().with_leaf(leaf);
    FakeServer refused(FakeServer::Mode::https, ca_with.get());
    refused.on("GET", "/", Reply::text(200, "hi"));
    http::Request req;
    req.url = refused.base_url() + "/";
    req.ca_file = ca;
    req.max_body = 1024;
    // Both entry points must classify the failure alike; stream is given empty handlers, since no
    // head or body should arrive.
    for (bool streamed : {false, true}) {
      auto resp = streamed ? http::stream(req, {}) : http::send(req);
      EXPECT_EQ(resp.failure, http::Failure::certificate) << resp.error;
      EXPECT_EQ(resp.certificate, reason) << resp.error;
      EXPECT_FALSE(resp.answered());
    }
    EXPECT_EQ(refused.count("/"), 0u);
  }
  // A good one from the same CA, and a refused connection, name no certificate.
  auto good = test::TestCa::shared().with_leaf(Leaf::good);
  FakeServer fine(FakeServer::Mode::https, good.get());
  fine.on("GET", "/", Reply::text(200, "hi"));
  // get() supplies the CA and limits but points at the fixture's own server, so the URL is
  // replaced before sending.
  auto ok = http::send([&] {
    auto r = get("/");
    r.url = fine.base_url() + "/";
    return r;
  }());
  EXPECT_TRUE(ok.ok()) << ok.error;
  EXPECT_EQ(ok.certificate, http::Certificate::none);
}

TEST_F(HttpTest, PlainHttpModeWorks) {
  FakeServer plain(FakeServer::Mode::http);
  plain.on("GET", "/x", Reply::text(200, "plain"));
  http::Request req;
  req.url = plain.base_url() + "/x";
  req.max_body = 1024;
  auto resp = http::send(req);
  ASSERT_TRUE(resp.ok()) << resp.error;
  EXPECT_EQ(resp.body, "plain");
}

TEST_F(HttpTest, StreamsChunksAfterTheHead) {
  auto sse = Reply::streamed([](test::StreamWriter& w) {
    w.write("data: one\n\n");
    // The pause makes the two events likely to arrive apart, but chunk borders are not promised.
    // The chunks are therefore joined before they are compared.
    w.pause(50ms);
    w.write("data: two\n\n");
  });
  server.on("GET", "/live", sse);

  std::vector<std::string> seen;
  long head_status = 0;
  http::StreamHandlers h;
  h.on_head = [&](const http::Response& head) {
    head_status = head.status;
    EXPECT_EQ(head.header("content-type"), "text/event-stream");
    // Fails if a chunk is delivered before the head, an order that callers choosing by status or
    // content type depend on.
    EXPECT_TRUE(seen.empty());
    return true;
  };
  h.on_data = [&](std::string_view chunk) {
    seen.emplace_back(chunk);
    return true;
  };
  auto req = get("/live");
  req.total_timeout = 0ms;  // an event stream has no overall limit
  // With the overall limit off, this still bounds the wait for a server that does not accept the
  // connection.
  req.connect_timeout = 2s;
  auto resp = http::stream(req, h);
  ASSERT_TRUE(resp.ok()) << resp.error;
  EXPECT_EQ(head_status, 200);
  std::string all;
  for (auto& s : seen) all += s;
  EXPECT_EQ(all, "data: one\n\ndata: two\n\n");
  EXPECT_TRUE(resp.body.empty());
}

TEST_F(HttpTest, StreamHandlersCanAbort) {
  server.on("GET", "/endless", Reply::streamed([](test::StreamWriter& w) {
              // The loop has no count of its own: it ends when a write or pause reports that the
              // client has gone, which the aborts below bring about.
              while (w.write("tick\n") && w.pause(20ms)) {
              }
            }));
  server.on("GET", "/silent", Reply::streamed([](test::StreamWriter& w) {
              w.write("hello");
              w.pause(10s);
            }));

  auto req = get("/endless");
  req.total_timeout = 0ms;
  int chunks = 0;
  http::StreamHandlers by_data;
  // Returns true for chunks one and two and false for the third. The count of exactly three shows
  // that no further chunk is delivered after a handler says stop.
  by_data.on_data = [&](std::string_view) { return ++chunks < 3; };
  EXPECT_EQ(http::stream(req, by_data).failure, http::Failure::aborted);
  EXPECT_EQ(chunks, 3);

  http::StreamHandlers by_head;
  by_head.on_head = [](const http::Response&) { return false; };
  by_head.on_data = [](std::string_view) {
    ADD_FAILURE() << "no body after a refused head";
    return true;
  };
  EXPECT_EQ(http::stream(req, by_head).failure, http::Failure::aborted);

  // keep_going ends a stream even while nothing arrives.
  std::atomic<bool> go{true};
  // The server sends hello and then stays silent for ten seconds, while the flag falls after 200
  // ms. Ending within three seconds is possible only if keep_going is asked between arrivals; the
  // flag is atomic because two threads use it.
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    go = false;
  });
  auto quiet = get("/silent");
  quiet.total_timeout = 0ms;
  http::StreamHandlers by_flag;
  by_flag.keep_going = [&] { return go.load(); };
  auto t0 = std::chrono::steady_clock::now();
  auto resp = http::stream(quiet, by_flag);
  stopper.join();
  EXPECT_EQ(resp.failure, http::Failure::aborted);
  EXPECT_EQ(resp.status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

TEST(HttpUrl, ParsesSchemeHostAndPort) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int port;  // -1: none
  };
  const Case cases[] = {
      {"https://api.example.com/x", "https", "api.example.com", -1},
      {"HTTP://127.0.0.1:8080", "http", "127.0.0.1", 8080},
      {"http://[::1]:9/p", "http", "[::1]", 9},
      {"http://127.0.0.1:1@evil.example/", "http", "evil.example", -1},
  };
  for (const auto& c : cases) {
    auto p = http::parse_url(c.url);
    ASSERT_TRUE(p) << c.url;
    EXPECT_EQ(p->scheme, c.scheme) << c.url;
    EXPECT_EQ(p->host, c.host) << c.url;
    EXPECT_EQ(p->port ? int(*p->port) : -1, c.port) << c.url;
  }
  EXPECT_FALSE(http::parse_url("no scheme here"));
  EXPECT_FALSE(http::parse_url(std::string_view("http://a\0b", 10)));
}

// A Location as libcurl's own redirects take it: absolute or relative, spaces and bytes beyond
// ASCII percent-encoded, a query kept as it is, the fragment kept (libcurl never sends it).
TEST(HttpUrl, ResolvesALocationAsLibcurlFollowsIt) {
  const std::string base = "https://a.example/dl/start?x=1";
  struct Case {
    const char* location;
    std::optional<std::string> resolved;
  };
  // The dot segments start from the base's folder: /dl/ and ../files/./game.dmg give
  // /files/game.dmg. A leading // takes just the scheme from the base, an existing %2F is not
  // encoded again, and a control character such as a tab gives no URL.
  const Case cases[] = {
      {"/signed/installer a 名.dmg", "https://a.example/signed/installer%20a%20%e5%90%8d.dmg"},
      {"https://cdn.example/signed/installer a 名.dmg",
       "https://cdn.example/signed/installer%20a%20%e5%90%8d.dmg"},
      {"../files/./game.dmg", "https://a.example/files/game.dmg"},
      {"//cdn.example:8443/f.dmg", "https://cdn.example:8443/f.dmg"},
      {"/f.dmg?sig=a%2Fb&e=1#part", "https://a.example/f.dmg?sig=a%2Fb&e=1#part"},
      {"ftp://a.example/x", "ftp://a.example/x"},  // which schemes are followed is the caller's rule
      {"/tab\there", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(http::resolve_url(base, c.location), c.resolved) << c.location;
}

}  // namespace
}  // namespace ovix
