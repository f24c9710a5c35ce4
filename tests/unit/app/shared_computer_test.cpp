// Two pupils on one computer: what one account leaves must never reach the next, however its
// session ended, and answers that arrive late belong to the session that asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "account_fixture.hpp"
#include "app/commands.hpp"
#include "app/sign_in.hpp"
#include "booking/booking.hpp"
#include "live/live.hpp"
#include "optimizer/commands.hpp"
#include "optimizer/intent.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

using test::Reply;
using namespace std::chrono_literals;

constexpr const char* kPhoneB = "13900000000";

std::string login_reply(const std::string& token, const std::string& account) {
  return R"({"ok":true,"token":")" + token + R"(","account":{"account":")" + account +
         R"(","phoneMasked":"1"}})";
}

class SharedComputerTest : public test::AccountFixture {
 protected:
  // A signed in and connected the booking account, wished to optimize and ended the application
  // without signing out; this is the next start.
  void a_left_signed_in() {
    store->put(test::kService, "session-token", "tok-a");
    store->put(test::kService, "session-account", "a@school.cn");
    store->put(test::kService, "booking-token", "bk-a");
    store->put(test::kService, "booking-email", "a@school.cn");
    std::ofstream(tmp.path() / "data" / "optimize-intent.json")
        << R"({"at":"2026-12-01T08:00:00.000Z","wantOptimize":true})";
    booking_state = make_booking();  // a new process: nothing of the booking login read yet
    restart();
  }

  void sign_in_b(Reply booking_login) {
    service.on("POST", "/api/auth/login", Reply::json(200, login_reply("tok-b", "b@school.cn")));
    booking_site.on("POST", "/api/auth/login", std::move(booking_login));
    ASSERT_TRUE(commands::login(app, "b@school.cn", kPhoneB).value().ok);
    ASSERT_TRUE(wait_count(booking_site, "/api/auth/login", 1));
  }

  bool booking_token_is(const std::optional<std::string>& want) {
    for (int i = 0; i < 300; ++i) {
      if (store->contains(test::kService, "booking-token") == want.has_value() &&
          (!want || store->peek(test::kService, "booking-token") == *want))
        return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Every request the booking platform received that carried A's booking login.
  std::size_t booking_requests_as_a() {
    std::size_t n = 0;
    for (const auto& r : booking_site.requests())
      if (r.header("authorization").value_or("").find("bk-a") != std::string::npos) ++n;
    return n;
  }
};

// The stored session is not confirmed at start (refused, or the service out of reach): the sign-in
// form shows, and nothing of A may wait there for B.
TEST_F(SharedComputerTest, AnUnconfirmedStoredSessionTakesItsBookingLoginAndWish) {
  for (const char* why : {"refused", "unreachable"}) {
    SCOPED_TRACE(why);
    a_left_signed_in();
    service.on("GET", "/api/app/me",
               std::string(why) == "refused" ? Reply::json(401, R"({"ok":false})") : Reply::dropped());
    ASSERT_FALSE(commands::get_session(app).value().logged_in);

    for (const char* entry : {"session-token", "session-account", "booking-token", "booking-email"})
      EXPECT_FALSE(store->contains(test::kService, entry)) << entry;
    EXPECT_FALSE(booking_state->session().connected);
    EXPECT_FALSE(optimizer::get_optimize_intent(app));

    // B has no booking account of their own: B is not connected, and B's lesson "by card" is
    // refused instead of being paid from A's card.
    sign_in_b(Reply::json(401, R"({"detail":"账号不存在"})"));
    EXPECT_TRUE(booking_token_is(std::nullopt));
    EXPECT_EQ(booking_state->session(), (BookingSession{false, std::nullopt}));
    auto paid = booking::book(app, BookRequest{7, "小红", "xiaohong02", "13900000000", "wallet"});
    ASSERT_FALSE(paid.ok());
    EXPECT_EQ(paid.error().rfind(booking::kAuthPrefix, 0), 0u) << paid.error();
    EXPECT_EQ(booking_requests_as_a(), 0u);
    service.on("POST", "/api/auth/login", Reply::json(401, "{}"));
    ASSERT_TRUE(commands::logout(app).ok());
  }
}

TEST_F(SharedComputerTest, BsOwnBookingAccountReplacesNothingButItsOwn) {
  a_left_signed_in();
  service.on("GET", "/api/app/me", Reply::json(401, R"({"ok":false})"));
  ASSERT_FALSE(commands::get_session(app).value().logged_in);
  sign_in_b(Reply::json(200, R"({"token":"bk-b"})"));
  EXPECT_TRUE(booking_token_is("bk-b"));
  EXPECT_EQ(store->peek(test::kService, "booking-email"), "b@school.cn");
  EXPECT_EQ(booking_state->session(), (BookingSession{true, std::string("b@school.cn")}));
}

// A booking login left in the store from before (however it got there) is not B's: it goes before
// B's automatic connection runs, so a failed connection leaves B not connected.
TEST_F(SharedComputerTest, ASignInNeverFindsABookingLoginItDidNotMake) {
  store->put(test::kService, "booking-token", "bk-a");
  store->put(test::kService, "booking-email", "a@school.cn");
  booking_state = make_booking();
  restart();
  sign_in_b(Reply::dropped());
  EXPECT_TRUE(booking_token_is(std::nullopt));
  EXPECT_FALSE(booking_state->session().connected);
}

// The next start, B's session stored and confirmed: A's wish does not start the optimizer for B.
TEST_F(SharedComputerTest, TheNextStartDoesNotResumeAsWish) {
  a_left_signed_in();
  service.on("GET", "/api/app/me", Reply::dropped());
  ASSERT_FALSE(commands::get_session(app).value().logged_in);
  sign_in_b(Reply::json(200, R"({"token":"bk-b"})"));
  restart();
  service.on("GET", "/api/app/me",
             Reply::json(200, R"({"ok":true,"account":{"account":"b@school.cn","phoneMasked":"1"}})"));
  ASSERT_TRUE(commands::get_session(app).value().logged_in);
  shell.clear_events();
  resume_optimize_task(app);
  EXPECT_EQ(app.state().optimizer.status().state, OptimizeState::idle);
  EXPECT_TRUE(shell.payloads("push-status").empty());
}

// A sync for A whose answer is on its way while A signs out and B signs in: its commands are not
// run for B, nor acknowledged as done, and its configuration is not B's.
TEST_F(SharedComputerTest, ALateSyncOfAsRunsNothingForB) {
  service.on("POST", "/api/auth/login", Reply::json(200, login_reply("tok-a", "a@school.cn")));
  ASSERT_TRUE(commands::login(app, "a@school.cn", "13800000000").value().ok);
  service.on("POST", "/api/app/sync",
             Reply::json(200, R"({"config":{"benefitNote":"小明的权益"},"commands":[)"
                              R"({"id":201,"kind":"show_message","payload":{"title":"给小明家长",)"
                              R"("body":"小明（xiaoming01）本周欠费 ¥59，请尽快续费。"}},)"
                              R"({"id":202,"kind":"refresh"}]})")
                 .after(600ms));
  service.on("POST", "/api/app/commands/result", Reply::json(200, R"({"ok":true})"));
  live::SyncOutcome outcome;
  std::thread sync([&] { outcome = live::sync_once(app, "tok-a"); });
  ASSERT_TRUE(wait_count(service, "/api/app/sync", 1));
  ASSERT_TRUE(commands::logout(app).ok());
  sign_in_b(Reply::json(200, R"({"token":"bk-b"})"));
  shell.clear_events();
  sync.join();

  EXPECT_EQ(outcome, live::SyncOutcome::unchanged());
  EXPECT_TRUE(shell.payloads("remote-message").empty());
  EXPECT_TRUE(shell.payloads("remote-refresh").empty());
  EXPECT_EQ(shell.front_calls(), 0);
  EXPECT_EQ(service.count("/api/app/commands/result"), 0u);
  auto account = commands::get_account(app).value();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->account, "b@school.cn");
  EXPECT_EQ(account->benefit_note, std::nullopt);
}

// Events A's session queued and never sent go out with A's token as A signs out; none goes out
// with B's.
TEST_F(SharedComputerTest, AsQueuedUsageIsNeverSentAsBs) {
  service.on("POST", "/api/auth/login", Reply::json(200, login_reply("tok-a", "a@school.cn")));
  ASSERT_TRUE(commands::login(app, "a@school.cn", "13800000000").value().ok);
  ASSERT_TRUE(login_and_heartbeat_reported());
  for (const char* kind : {"probe", "optimize_start", "game_launch"})
    reporter->track_event(kind, json::Value::object());
  ASSERT_TRUE(commands::logout(app).ok());
  sign_in_b(Reply::json(200, R"({"token":"bk-b"})"));
  reporter->track_event("probe", json::Value::object());
  reporter->flush();

  // The kinds each token carried, "login" aside.
  auto sent_with = [&](const std::string& token) {
    std::vector<std::string> kinds;
    for (const auto& r : service.requests("/api/app/report")) {
      if (r.header("authorization") != "Bearer " + token) continue;
      json::Value body = json::parse(r.body).value();
      const json::Value* events = body.find("events");
      if (!events) continue;
      for (const auto& e : events->as_array())
        if (e.find("kind")->as_string() != "login") kinds.emplace_back(e.find("kind")->as_string());
    }
    return kinds;
  };
  for (int i = 0; i < 300 && sent_with("tok-a").size() < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(sent_with("tok-a"), (std::vector<std::string>{"probe", "optimize_start", "game_launch"}));
  EXPECT_EQ(sent_with("tok-b"), (std::vector<std::string>{"probe"}));
}

}  // namespace
}  // namespace ovix
