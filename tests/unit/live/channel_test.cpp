// The live task against the fake service: when it syncs, how it keeps the event stream, and what
// the nudges do. One schedule second lasts 10 ms here.
#include <gtest/gtest.h>

#include <atomic>

#include "live_fixture.hpp"
#include "support/proxy_failures.hpp"

namespace ovix {
namespace {

using test::eventually;
using test::Reply;
using test::StreamWriter;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kConnected = "[OVIX] 实时通道已连接";
const std::string kDisconnected = "[OVIX] 实时通道断开，准备重连";
std::string failed(long status, int seconds) {
  return "[OVIX] 实时通道连接失败（HTTP " + std::to_string(status) + "），" + std::to_string(seconds) +
         "s 后重试";
}

std::string nudge(const std::string& reason) {
  return "event: nudge\ndata: {\"reason\":\"" + reason + "\"}\n\n";
}

// Keeps a stream open with comment blocks every 50 ms until the client goes or `limit` passes.
void keep_open(StreamWriter& w, std::chrono::milliseconds limit = 10s) {
  auto until = Clock::now() + limit;
  while (Clock::now() < until && w.write(": keep\n\n") && w.pause(50ms)) {
  }
}

class ChannelTest : public test::LiveFixture {
 protected:
  std::size_t syncs() { return service.count("/api/app/sync"); }
  std::size_t opens() { return service.count("/api/app/live"); }
  std::vector<std::string> failures() {
    std::vector<std::string> out;
    for (const auto& l : logs())
      if (l.rfind("[OVIX] 实时通道连接失败", 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(ChannelTest, WaitsForATokenThenSyncsBeforeEveryOpening) {
  session->forget_in_memory();
  service.on("GET", "/api/app/live", Reply::json(404, ""));
  start_channel();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(service.requests().size(), 0u);

  // A wake without a token changes nothing; a sign-in's wake starts the cycles.
  channel->wake().notify_one();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(service.requests().size(), 0u);
  session->save_session("tok-1", "kid@school.cn");
  channel->wake().notify_one();
  ASSERT_TRUE(eventually([&] { return failures().size() >= 2; }));
  channel->stop();

  auto sent = service.requests();
  ASSERT_GE(sent.size(), 4u);
  for (std::size_t i = 0; i + 1 < sent.size(); i += 2) {
    EXPECT_EQ(sent[i].path, "/api/app/sync");
    EXPECT_EQ(sent[i + 1].path, "/api/app/live");
  }
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].header("accept"), "text/event-stream");
  EXPECT_EQ(sent[1].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[1].header("x-ovix-device"), test::kDevice);
  EXPECT_EQ(failures()[0], failed(404, 2));
  EXPECT_EQ(failures()[1], failed(404, 4));
}

TEST_F(ChannelTest, BackoffDoublesToSixtyAndStartsOverAfterAnOpening) {
  std::mutex mu;
  std::vector<Clock::time_point> at;
  std::atomic<int> attempt{0};
  service.on("GET", "/api/app/live", [&](const test::RecordedRequest&) {
    {
      std::lock_guard lock(mu);
      at.push_back(Clock::now());
    }
    int n = ++attempt;
    if (n == 8)  // one good stream that lives well past the short-stream limit, then ends
      return Reply::streamed([](StreamWriter& w) { keep_open(w, 300ms); });
    return Reply::json(503, R"({"ok":false})");
  });
  start_channel();
  ASSERT_TRUE(eventually([&] { return failures().size() >= 9; }, 15s));
  channel->stop();

  auto lines = failures();
  std::vector<std::string> expected = {failed(503, 2),  failed(503, 4),  failed(503, 8),
                                       failed(503, 16), failed(503, 32), failed(503, 60),
                                       failed(503, 60), failed(503, 2),  failed(503, 4)};
  lines.resize(expected.size());
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(count_logs(kConnected), 1u);
  EXPECT_EQ(count_logs(kDisconnected), 1u);

  // The waits between the attempts last at least their delay.
  std::lock_guard lock(mu);
  ASSERT_GE(at.size(), 8u);
  const int waits[] = {2, 4, 8, 16, 32, 60, 60};
  for (int i = 0; i < 7; ++i) EXPECT_GE(at[i + 1] - at[i], waits[i] * 10ms) << i;
  // Every attempt was preceded by its own sync.
  EXPECT_GE(syncs(), at.size());
}

TEST_F(ChannelTest, RefusedOpenings) {
  struct Case {
    Reply reply;
    long status;
  } cases[] = {
      {Reply::streamed([](StreamWriter& w) { keep_open(w, 1s); }, "TEXT/event-stream"), 200},
      {Reply::streamed([](StreamWriter& w) { keep_open(w, 1s); }, "application/json"), 200},
      {Reply::text(404, ""), 404},
      // Accepts the connection and never answers: the head wait (30 schedule seconds) ends it.
      {Reply::json(200, "{}").after(2s), 0},
  };
  for (auto& c : cases) {
    clear_logs();
    service.on("GET", "/api/app/live", c.reply);
    start_channel();
    ASSERT_TRUE(eventually([&] { return !failures().empty(); }, 3s)) << c.status;
    channel->stop();
    EXPECT_EQ(failures()[0], failed(c.status, 2));
    EXPECT_EQ(count_logs(kConnected), 0u);
  }

  // Nobody listening.
  clear_logs();
  test::FakeServer gone;
  std::string base = gone.base_url();
  gone.stop();
  ctx->settings.api_base = base;
  start_channel();
  ASSERT_TRUE(eventually([&] { return !failures().empty(); }));
  channel->stop();
  EXPECT_EQ(failures()[0], failed(0, 2));
}

TEST_F(ChannelTest, SilenceDisconnectsAndReconnectsAtOnceAfterASync) {
  std::atomic<int> attempt{0};
  std::mutex mu;
  std::vector<Clock::time_point> at;
  service.on("GET", "/api/app/live", [&](const test::RecordedRequest&) {
    {
      std::lock_guard lock(mu);
      at.push_back(Clock::now());
    }
    if (++attempt == 1)
      // Comments keep it open for a while (longer than the 700 ms limit), then it falls silent.
      return Reply::streamed([](StreamWriter& w) {
        keep_open(w, 1200ms);
        w.pause(3s);
      });
    return Reply::streamed([](StreamWriter& w) { keep_open(w); });
  });
  start_channel();
  ASSERT_TRUE(eventually([&] { return opens() >= 2; }, 5s));
  ASSERT_TRUE(eventually([&] { return count_logs(kConnected) >= 2; }));
  channel->stop();

  EXPECT_EQ(count_logs(kDisconnected), 1u);
  EXPECT_TRUE(failures().empty());
  std::lock_guard lock(mu);
  EXPECT_GE(at[1] - at[0], 1100ms + 700ms);  // the last comment came at about 1.15 s
  // sync, open, (silence) sync, open
  auto sent = service.requests();
  std::vector<std::string> paths;
  for (const auto& r : sent) paths.push_back(r.path);
  paths.resize(4);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/api/app/sync", "/api/app/live", "/api/app/sync", "/api/app/live"}));
}

TEST_F(ChannelTest, ThroughTheSystemsProxyTheStreamKeepsItsSilenceLimit) {
  test::Tinyproxy proxy;
  ctx->settings.proxy = test::ProxyRoutes::always({proxy.url()})->resolver();
  std::atomic<int> attempt{0};
  service.on("GET", "/api/app/live", [&](const test::RecordedRequest&) {
    if (++attempt == 1)
      return Reply::streamed([](StreamWriter& w) {
        keep_open(w, 300ms);
        w.pause(5s);  // silent inside the tunnel, which the proxy keeps open
      });
    return Reply::streamed([](StreamWriter& w) { keep_open(w); });
  });
  start_channel();
  ASSERT_TRUE(eventually([&] { return count_logs(kConnected) >= 2; }, 4s));
  channel->stop();
  EXPECT_EQ(count_logs(kDisconnected), 1u);
  const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(service.port()) + " HTTP/1.1";
  const auto through = proxy.requests();
  EXPECT_GE(std::count(through.begin(), through.end(), tunnel), 4);  // sync, open, sync, open
}

TEST_F(ChannelTest, AFailingProxyIsNamedInTheLog) {
  test::ProxyFailures failures_of_proxy;
  for (const auto& c : failures_of_proxy.cases()) {
    SCOPED_TRACE(c.what);
    clear_logs();
    ctx->settings.proxy = c.resolver;
    start_channel();
    ASSERT_TRUE(eventually([&] { return !failures().empty(); }, 3s));
    channel->stop();
    EXPECT_EQ(failures()[0], "[OVIX] 实时通道连接失败：" + c.text + "2s 后重试");
  }
  EXPECT_TRUE(service.requests("/api/app/live").empty());
}

TEST_F(ChannelTest, NudgesByName) {
  service.on(
      "GET", "/api/app/announcements",
      Reply::json(
          200,
          R"({"ok":true,"announcements":[{"id":1,"title":"t","body":"b","format":"markdown","level":"info","updatedAt":"u"}]})"));
  std::atomic<bool> go_on{false};
  service.on("GET", "/api/app/live", Reply::streamed([&](StreamWriter& w) {
               w.write(nudge("update"));
               w.pause(400ms);
               // Three reasons that each ask for a sync, in one chunk: one sync.
               w.write(nudge("command") + nudge("whatever") + "event: nudge\n\n");
               w.pause(400ms);
               // A block split over two chunks acts when it is complete.
               w.write("event: nudge\ndata: {\"reason\":");
               w.pause(200ms);
               go_on = true;
               w.write("\"announcements\"}\n\n");
               // Blocks that are not nudges do nothing.
               w.write("data: {\"reason\":\"update\"}\n\nevent: ping\ndata: {}\n\n");
               keep_open(w);
             }));
  start_channel();
  ASSERT_TRUE(eventually([&] { return count_events("remote-update-check") == 1; }));
  std::this_thread::sleep_for(100ms);
  // The update nudge runs no sync and leaves the update check to the page.
  EXPECT_EQ(syncs(), 1u);
  EXPECT_TRUE(service.requests("/api/app/update/webview").empty());

  ASSERT_TRUE(eventually([&] { return syncs() == 2; }));
  EXPECT_EQ(count_events("push-announcements"), 0u);

  ASSERT_TRUE(eventually([&] { return count_events("push-announcements") == 1; }));
  EXPECT_TRUE(go_on.load());
  EXPECT_EQ(
      shell.payloads("push-announcements")[0],
      R"([{"id":1,"title":"t","body":"b","format":"markdown","level":"info","updatedAt":"u","read":false}])");
  auto fetch = service.requests("/api/app/announcements");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0].header("authorization"), "Bearer tok-1");

  std::this_thread::sleep_for(200ms);
  channel->stop();
  EXPECT_EQ(syncs(), 2u);
  EXPECT_EQ(count_events("remote-update-check"), 1u);
  EXPECT_EQ(count_events("push-announcements"), 1u);
  EXPECT_EQ(opens(), 1u);
}

TEST_F(ChannelTest, TimedSyncUsesTheReplyInterval) {
  // 15 schedule seconds: a sync every 150 ms while the stream is open.
  service.on("POST", "/api/app/sync", Reply::json(200, R"({"config":{"syncSeconds":1}})"));
  service.on("GET", "/api/app/live", Reply::streamed([](StreamWriter& w) { keep_open(w); }));
  start_channel();
  ASSERT_TRUE(eventually([&] { return count_logs(kConnected) == 1; }));
  std::this_thread::sleep_for(700ms);
  channel->stop();
  EXPECT_GE(syncs(), 3u);
  EXPECT_LE(syncs(), 6u);
  EXPECT_EQ(opens(), 1u);
}

TEST_F(ChannelTest, WakesWhileTheStreamIsOpen) {
  service.on("GET", "/api/app/live", Reply::streamed([](StreamWriter& w) { keep_open(w); }));
  start_channel();
  ASSERT_TRUE(eventually([&] { return count_logs(kConnected) == 1; }));
  EXPECT_EQ(syncs(), 1u);

  // Same token: a sync on the open stream.
  channel->wake().notify_one();
  ASSERT_TRUE(eventually([&] { return syncs() == 2; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(opens(), 1u);

  // Another account signed in: reconnect with its token, after a sync with it.
  session->save_session("tok-2", "other@school.cn");
  channel->wake().notify_one();
  ASSERT_TRUE(eventually([&] { return opens() == 2; }));
  auto sent = service.requests();
  EXPECT_EQ(sent[sent.size() - 2].path, "/api/app/sync");
  EXPECT_EQ(sent[sent.size() - 2].header("authorization"), "Bearer tok-2");
  EXPECT_EQ(sent.back().header("authorization"), "Bearer tok-2");
  EXPECT_EQ(count_logs(kDisconnected), 1u);

  // Signed out: disconnect, then wait without any request.
  session->forget_in_memory();
  channel->wake().notify_one();
  ASSERT_TRUE(eventually([&] { return count_logs(kDisconnected) == 2; }));
  std::size_t requests = service.requests().size();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(service.requests().size(), requests);
}

TEST_F(ChannelTest, RefusedSyncOnTheOpenStreamEndsTheSessionAndWaits) {
  std::atomic<int> n{0};
  service.on("POST", "/api/app/sync", [&](const test::RecordedRequest&) {
    if (++n == 1) return Reply::json(200, "{}");
    return Reply::json(401, R"({"code":"kicked","error":"账号已在别处登录"})");
  });
  service.on("GET", "/api/app/live", Reply::streamed([](StreamWriter& w) {
               keep_open(w, 100ms);
               w.write(nudge("command"));
               keep_open(w);
             }));
  start_channel();
  ASSERT_TRUE(eventually([&] { return count_events("session-ended") == 1; }));
  EXPECT_EQ(shell.payloads("session-ended")[0], R"({"code":"kicked","message":"账号已在别处登录"})");
  ASSERT_TRUE(eventually([&] { return count_logs(kDisconnected) == 1; }));
  EXPECT_FALSE(session->current_token());
  EXPECT_EQ(count_logs("[OVIX] 会话被后台终止：kicked"), 1u);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(opens(), 1u);
  EXPECT_EQ(syncs(), 2u);
}

TEST_F(ChannelTest, WakeDuringBackoffSyncsWithoutMovingTheDeadline) {
  // 500 ms per schedule second: the first wait lasts 1 s.
  std::mutex mu;
  std::vector<std::pair<std::string, Clock::time_point>> at;
  auto note = [&](const char* what) {
    std::lock_guard lock(mu);
    at.emplace_back(what, Clock::now());
  };
  service.on("GET", "/api/app/live", [&](const test::RecordedRequest&) {
    note("open");
    return Reply::json(502, "");
  });
  service.on("POST", "/api/app/sync", [&](const test::RecordedRequest&) {
    note("sync");
    return Reply::json(200, R"({"config":{"syncSeconds":600}})");
  });
  start_channel(500ms);
  ASSERT_TRUE(eventually([&] { return failures().size() == 1; }));
  std::this_thread::sleep_for(400ms);
  channel->wake().notify_one();
  ASSERT_TRUE(eventually([&] { return opens() == 2; }));
  channel->stop();
  std::lock_guard lock(mu);
  ASSERT_GE(at.size(), 5u);
  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) order.push_back(at[i].first);
  EXPECT_EQ(order, (std::vector<std::string>{"sync", "open", "sync", "sync", "open"}));
  // The cycle after the wait began at the deadline set before the wake (1 s after the failure),
  // not 1 s after the wake's sync.
  auto waited = at[3].second - at[1].second;
  EXPECT_GE(waited, 1000ms);
  EXPECT_LT(waited, 1400ms);
}

TEST_F(ChannelTest, ShortStreamsAndOverlongBlocksBackOff) {
  struct Case {
    Reply reply;
  } cases[] = {
      // Ends right after it opened.
      {Reply::streamed([](StreamWriter& w) { w.write(": bye\n\n"); })},
      // A block that never ends, past the 1 KiB limit.
      {Reply::streamed([](StreamWriter& w) {
        w.write("data: " + std::string(2048, 'x'));
        keep_open(w);
      })},
  };
  for (auto& c : cases) {
    clear_logs();
    service.on("GET", "/api/app/live", c.reply);
    start_channel(10ms, 1024);
    ASSERT_TRUE(eventually([&] { return failures().size() >= 2; }));
    channel->stop();
    auto lines = failures();
    EXPECT_EQ(lines[0], failed(200, 2));
    EXPECT_EQ(lines[1], failed(200, 4));
    EXPECT_GE(count_logs(kConnected), 2u);
  }
}

}  // namespace
}  // namespace ovix
