// Telemetry against a fake HTTPS service: batches, urgent events, re-queueing, the failure
// limit, heartbeats and session reports.
#include "report/report.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "json/json.hpp"
#include "ovix_version.hpp"
#include "session/session.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_tools.hpp"
#include "support/memory_credential_store.hpp"
#include "support/test_ca.hpp"

namespace ovix {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPath = "/api/app/report";

// Each test starts signed in with tok-1, on device dev-1, against a service that accepts every
// report with 204. A test that needs a failure replaces that answer with server_.on.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The newline is part of the tool's output, so the label tests also show that it is trimmed.
    tools_.write_answer("sw_vers", "14.5\n");
    store_ = std::make_shared<test::MemoryCredentialStore>();
    session_ = std::make_shared<session::Store>(store_, "app.test");
    session_->save_session("tok-1", "a@example.cn");
    server_.on("POST", kPath, test::Reply::json(204, ""));
    reporter_ =
        std::make_unique<report::Reporter>(api::Service{server_.base_url(), "dev-1", test::trust_test_ca()},
                                           OVIX_VERSION, tools_.table(), session_);
  }

  // Waits for the queue to reach `n` events (a flush in flight puts its events back).
  bool queue_reaches(std::size_t n) {
    // 500 polls 10 ms apart: a queue that never gets there fails the test after about 5 s instead
    // of hanging it.
    for (int i = 0; i < 500; ++i) {
      if (reporter_->queued_events().size() == n) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Members are destroyed in reverse order, so the reporter goes first, while the session, the
  // tools and the server it works with still exist.
  test::FakeServer server_;
  test::FakeTools tools_;
  std::shared_ptr<test::MemoryCredentialStore> store_;
  std::shared_ptr<session::Store> session_;
  std::unique_ptr<report::Reporter> reporter_;
};

TEST_F(ReportTest, OsLabelIsTrimmedAndEmptyWithoutTheTool) {
  EXPECT_EQ(report::os_version_string(tools_.table()), "macOS 14.5");
  // Without the tool the label keeps its prefix and the space after it; it is not an error.
  std::filesystem::remove(tools_.path("sw_vers"));
  EXPECT_EQ(report::os_version_string(tools_.table()), "macOS ");
}

TEST_F(ReportTest, TenthEventFlushesAllTenInOrderWithSortedPayloads) {
  // Nine events stay one short of a batch. Each payload is written with z before a, while the
  // expected body has a before z, so the test also pins the sorting of keys.
  for (int i = 0; i < 9; ++i)
    reporter_->track_event("probe", json::parse(R"({"z":1,"a":)" + std::to_string(i) + "}").value());
  // Time for a flush that comes too early to show up at the server.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server_.count(kPath), 0u);
  reporter_->track_event("game_launch", json::parse(R"({"ok":true})").value());
  ASSERT_TRUE(server_.wait_for_requests(1));
  auto request = server_.requests(kPath).at(0);
  EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
  EXPECT_EQ(request.header("x-ovix-device"), "dev-1");
  std::string expected = R"({"events":[)";
  for (int i = 0; i < 9; ++i)
    expected += R"({"kind":"probe","payload":{"a":)" + std::to_string(i) + R"(,"z":1}},)";
  expected += R"({"kind":"game_launch","payload":{"ok":true}}]})";
  EXPECT_EQ(request.body, expected);
  ASSERT_TRUE(queue_reaches(0));
  EXPECT_EQ(reporter_->failure_count(), 0u);
}

TEST_F(ReportTest, OnlyExactUrgentNamesFlushAtOnce) {
  // Near misses: another case, a trailing space, and a name that shares only its beginning with an
  // urgent one.
  for (const char* name : {"Login", "login ", "installer_start"})
    EXPECT_FALSE(report::is_urgent(name)) << name;
  for (const char* name : {"login", "installer_done", "update_install"})
    EXPECT_TRUE(report::is_urgent(name)) << name;
  reporter_->track_event("login", json::Value::object());
  ASSERT_TRUE(server_.wait_for_requests(1));
  EXPECT_EQ(server_.requests(kPath)[0].body, R"({"events":[{"kind":"login","payload":{}}]})");
}

TEST_F(ReportTest, FailedSendPutsEventsBackInFrontOfNewOnes) {
  // The delay keeps the first request open long enough for c and d to be queued while a and b are
  // still in flight.
  server_.on("POST", kPath, [](const test::RecordedRequest&) {
    test::Reply r = test::Reply::json(500, "{}");
    r.delay = 300ms;
    return r;
  });
  reporter_->track_event("a", json::Value::object());
  reporter_->track_event("b", json::Value::object());
  // flush returns only once the reply has been dealt with, so it needs its own thread here. After
  // the join the queue is settled and can be compared.
  std::thread flusher([&] { reporter_->flush(); });
  ASSERT_TRUE(server_.wait_for_requests(1));
  reporter_->track_event("c", json::Value::object());
  reporter_->track_event("d", json::Value::object());
  flusher.join();
  auto queue = reporter_->queued_events();
  ASSERT_EQ(queue.size(), 4u);
  EXPECT_EQ(queue[0].kind, "a");
  EXPECT_EQ(queue[1].kind, "b");
  EXPECT_EQ(queue[2].kind, "c");
  EXPECT_EQ(queue[3].kind, "d");
  // The count goes up once for the failed request, not once for each event in it.
  EXPECT_EQ(reporter_->failure_count(), 1u);
}

TEST_F(ReportTest, StatusDecidesDelivery) {
  // A 400 or 401 keeps the events just as a 500 does. Each round ends with a delivered flush,
  // which empties the queue and sets the count back to 0 for the next status.
  for (int status : {400, 401, 500}) {
    server_.on("POST", kPath, test::Reply::json(status, "{}"));
    reporter_->track_event("x", json::Value::object());
    reporter_->flush();
    EXPECT_EQ(reporter_->queued_events().size(), 1u) << status;
    server_.on("POST", kPath, test::Reply::json(204, ""));
    reporter_->flush();
    EXPECT_TRUE(reporter_->queued_events().empty()) << status;
    EXPECT_EQ(reporter_->failure_count(), 0u);
  }
}

TEST_F(ReportTest, FlushWithoutTokenKeepsEventsHeartbeatWithoutTokenDropsThem) {
  session_->clear_session();
  reporter_->track_event("x", json::Value::object());
  reporter_->flush();
  EXPECT_EQ(reporter_->queued_events().size(), 1u);
  EXPECT_EQ(reporter_->failure_count(), 1u);
  // A flush without a token counts as a failure and keeps the event; the heartbeat takes the queue
  // and lets it go. Neither reaches the server.
  reporter_->report_heartbeat({"mock", false});
  EXPECT_TRUE(reporter_->queued_events().empty());
  EXPECT_EQ(server_.count(kPath), 0u);
}

TEST_F(ReportTest, AtTheFailureLimitOnlyAHeartbeatSendsAndResetsTheCount) {
  // With no token in memory each flush fails without a request, which is a quick way to the limit.
  // The event is queued while signed out, so the later session may send it.
  session_->forget_in_memory();
  reporter_->track_event("x", json::Value::object());
  for (int i = 0; i < 6; ++i) reporter_->flush();
  EXPECT_EQ(reporter_->failure_count(), 6u);
  session_->save_session("tok-2", "a@example.cn");
  reporter_->flush();  // at the limit: nothing is sent
  // The skipped flush still counts, from 6 to 7, although a token is there again and the server
  // would accept the batch.
  EXPECT_EQ(reporter_->failure_count(), 7u);
  EXPECT_EQ(server_.count(kPath), 0u);
  reporter_->report_heartbeat({"halvo-netext-v1", true});
  // No wait is needed: report_heartbeat returns after its request has been answered.
  ASSERT_EQ(server_.count(kPath), 1u);
  // The body's keys are in alphabetical order. OVIX_VERSION is joined to the raw strings around it
  // at compile time, so it has to be a string literal.
  EXPECT_EQ(server_.requests(kPath)[0].body,
            R"({"adapterId":"halvo-netext-v1","appVersion":")" OVIX_VERSION R"(","arch":"x86_64",)"
            R"("events":[{"kind":"x","payload":{}}],"gameInstalled":true,"osVersion":"macOS 14.5"})");
  EXPECT_EQ(reporter_->failure_count(), 0u);
  EXPECT_TRUE(reporter_->queued_events().empty());
}

TEST_F(ReportTest, HeartbeatWithEmptyQueueStillSendsTheDeviceFields) {
  reporter_->report_heartbeat({"mock", false});
  ASSERT_EQ(server_.count(kPath), 1u);
  // An empty queue is sent as an empty events array; the key is not left out.
  EXPECT_EQ(server_.requests(kPath)[0].body,
            R"({"adapterId":"mock","appVersion":")" OVIX_VERSION R"(","arch":"x86_64","events":[],)"
            R"("gameInstalled":false,"osVersion":"macOS 14.5"})");
}

TEST_F(ReportTest, HeartbeatOfAnEndedSignInDoesNotPutItsEventsBack) {
  server_.on("POST", kPath, test::Reply::json(500, "{}"));
  reporter_->track_event("x", json::Value::object());
  // The callback says whether the sign-in still holds. False does not stop the request, which is
  // still counted below; it only keeps the failed heartbeat from putting x back. With true, y
  // returns to the queue.
  reporter_->report_heartbeat({"mock", false}, [] { return false; });
  EXPECT_EQ(server_.count(kPath), 1u);
  EXPECT_TRUE(reporter_->queued_events().empty());
  reporter_->track_event("y", json::Value::object());
  reporter_->report_heartbeat({"mock", false}, [] { return true; });
  EXPECT_EQ(reporter_->queued_events().size(), 1u);
}

// An event belongs to the session in memory when it was queued. Once that session has ended
// (refused by the service, say) nothing sends it with another session's token; events queued while
// signed out wait for the next session, as before.
TEST_F(ReportTest, EventsOfAnEndedSessionAreNeverSentWithAnother) {
  reporter_->track_event("of-1", json::Value::object());
  session_->forget_in_memory();
  reporter_->track_event("signed-out", json::Value::object());
  // This flush has no token to send with. It drops of-1, whose session has ended, and keeps
  // signed-out, which belongs to none; hence one event is left.
  reporter_->flush();
  EXPECT_EQ(reporter_->queued_events().size(), 1u);
  session_->save_session("tok-2", "b@example.cn");
  reporter_->track_event("of-2", json::Value::object());
  reporter_->report_heartbeat({"mock", false});
  ASSERT_EQ(server_.count(kPath), 1u);
  EXPECT_EQ(server_.requests(kPath)[0].header("authorization"), "Bearer tok-2");
  EXPECT_NE(server_.requests(kPath)[0].body.find(
                R"("events":[{"kind":"signed-out","payload":{}},{"kind":"of-2","payload":{}}])"),
            std::string::npos);
}

// A session that ends sends its own events with its own token, once, and leaves the others.
TEST_F(ReportTest, AnEndingSessionSendsItsOwnEventsOnce) {
  // The send has to fail here, because only then would a retry or a re-queue show.
  server_.on("POST", kPath, test::Reply::json(500, "{}"));
  reporter_->track_event("of-1", json::Value::object());
  session_->save_session("tok-2", "b@example.cn");
  reporter_->track_event("of-2", json::Value::object());
  reporter_->send_ending("tok-1");
  ASSERT_TRUE(queue_reaches(1));
  EXPECT_EQ(reporter_->queued_events()[0].kind, "of-2");
  // The queue shrinks before the request arrives, so the request needs a wait of its own. The
  // pause after it gives a second attempt time to appear.
  for (int i = 0; i < 300 && server_.count(kPath) < 1; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(server_.count(kPath), 1u);  // failed, and not tried again
  EXPECT_EQ(server_.requests(kPath)[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(server_.requests(kPath)[0].body, R"({"events":[{"kind":"of-1","payload":{}}]})");
  // A failed farewell does not count towards the failure limit of the session that follows.
  EXPECT_EQ(reporter_->failure_count(), 0u);
}

TEST_F(ReportTest, SessionReports) {
  // Without device facts the body holds only the session object; with them the device fields are
  // added. A token passed in is used even when nobody is signed in, so three of the four reports
  // arrive.
  reporter_->report_session("s-1", "close", std::nullopt);
  reporter_->report_session("s-2", "open", report::DeviceFacts{"mock", true});
  session_->clear_session();
  reporter_->report_session("s-3", "close", std::nullopt);  // no token: not sent
  reporter_->report_session("s-4", "close", std::nullopt, std::string("tok-old"));
  auto requests = server_.requests(kPath);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, R"({"session":{"action":"close","id":"s-1"}})");
  EXPECT_EQ(requests[1].body,
            R"({"adapterId":"mock","appVersion":")" OVIX_VERSION R"(","arch":"x86_64","gameInstalled":true,)"
            R"("osVersion":"macOS 14.5","session":{"action":"open","id":"s-2"}})");
  EXPECT_EQ(requests[2].body, R"({"session":{"action":"close","id":"s-4"}})");
  EXPECT_EQ(requests[2].header("authorization"), "Bearer tok-old");
  EXPECT_EQ(reporter_->failure_count(), 0u);
}

}  // namespace
}  // namespace ovix
