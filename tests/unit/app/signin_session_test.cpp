// The session query across a restart, and sign-out.
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "app/commands.hpp"
#include "app/sign_in.hpp"
#include "live/wake.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

using test::Reply;

constexpr const char* kMe = R"({"ok":true,"account":{"account":"kid@school.cn","phoneMasked":"138****0000",)"
                            R"("entitlementUntil":"2027-01-01"}})";
constexpr const char* kAccount = R"({"account":"kid@school.cn","phoneMasked":"138****0000",)"
                                 R"("entitlementUntil":"2027-01-01","benefitNote":null})";

class SessionTest : public test::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    base = service.base_url();
    signed_out = R"({"loggedIn":false,"account":null,"apiBase":")" + base + R"("})";
  }
  // A session kept by an earlier run, then a fresh start of the session store.
  void restart_with_stored_session() {
    store->put(test::kService, "session-token", "tok-old");
    store->put(test::kService, "session-account", "kid@school.cn");
    session::init(store, test::kService);
  }
  std::string get_session() { return write(*commands::get_session(app)); }
  bool woken() { return live::wake_signal().wait_for(std::chrono::milliseconds(0)); }

  std::string base;
  std::string signed_out;
};

TEST_F(SessionTest, StoredSessionSurvivesARestartWithOneCredentialStoreRead) {
  restart_with_stored_session();
  service.on("GET", "/api/app/me", Reply::json(401, kMe));  // the body decides, not the status
  service.on("GET", "/api/app/config", Reply::json(200, R"({"ok":true,"config":{"channelConfig":{"g":1}}})"));
  (void)woken();

  EXPECT_EQ(get_session(),
            std::string(R"({"loggedIn":true,"account":)") + kAccount + R"(,"apiBase":")" + base + R"("})");
  int reads = store->reads();
  EXPECT_EQ(reads, 2);  // the token and the account name, once
  EXPECT_EQ(service.requests("/api/app/me").at(0).header("authorization"), "Bearer tok-old");
  EXPECT_EQ(service.requests("/api/app/me").at(0).header("x-ovix-device"), test::kDevice);
  EXPECT_EQ(write(app.state().channel_config.get()), R"({"g":1})");
  EXPECT_EQ(write(*commands::get_account(app)), kAccount);
  EXPECT_TRUE(woken());

  get_session();
  EXPECT_EQ(store->reads(), reads);
}

TEST_F(SessionTest, UnconfirmedSessionIsForgottenAndEntriesDeleted) {
  for (const char* reply : {R"({"ok":false})", R"({"ok":true})", "not json", "unreachable"}) {
    restart_with_stored_session();
    app.state().current_account.set(AccountInfo{"x", "y", std::nullopt, std::nullopt});
    if (std::string(reply) == "unreachable")
      service.on("GET", "/api/app/me", Reply::dropped());
    else
      service.on("GET", "/api/app/me", Reply::json(200, reply));
    (void)woken();
    EXPECT_EQ(get_session(), signed_out) << reply;
    EXPECT_FALSE(store->contains(test::kService, "session-token")) << reply;
    EXPECT_FALSE(store->contains(test::kService, "session-account")) << reply;
    EXPECT_EQ(write(*commands::get_account(app)), "null");
    EXPECT_FALSE(woken()) << reply;
  }
  EXPECT_EQ(service.count("/api/app/config"), 0u);
}

TEST_F(SessionTest, NoStoredSessionAnswersWithoutAnyRequest) {
  app.state().current_account.set(AccountInfo{"x", "y", std::nullopt, std::nullopt});
  EXPECT_EQ(get_session(), signed_out);
  EXPECT_EQ(write(*commands::get_account(app)), "null");
  EXPECT_TRUE(service.requests().empty());

  ctx->settings.api_base = "  " + base + " ";
  EXPECT_EQ(get_session(), R"({"loggedIn":false,"account":null,"apiBase":"  )" + base + R"( "})");
}

TEST_F(SessionTest, SignOutClearsMemoryStoreAndBookingCredentials) {
  service.on(
      "POST", "/api/auth/login",
      Reply::json(200,
                  R"({"ok":true,"token":"tok-1","account":{"account":"kid@school.cn","phoneMasked":"1"}})"));
  ASSERT_TRUE(commands::login(app, "kid@school.cn", "13800000000").ok());
  ASSERT_TRUE(wait_count(booking_site, "/api/auth/login", 1));
  ASSERT_TRUE(login_and_heartbeat_reported());
  for (int i = 0; i < 200 && !store->contains(test::kService, "booking-token"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(store->peek(test::kService, "booking-token"), "bk-1");
  shell.clear_events();
  (void)woken();

  EXPECT_EQ(write(*commands::logout(app)), signed_out);
  EXPECT_FALSE(session::memory_token());
  EXPECT_FALSE(session::current_token());
  for (const char* entry : {"session-token", "session-account", "booking-token", "booking-email"})
    EXPECT_FALSE(store->contains(test::kService, entry)) << entry;
  EXPECT_FALSE(booking::session().connected);
  EXPECT_EQ(write(*commands::get_account(app)), "null");
  EXPECT_EQ(shell.payloads("push-status").size(), 1u);
  EXPECT_TRUE(woken());

  // Signed out in this process: the credential store is not read again.
  int reads = store->reads();
  EXPECT_EQ(get_session(), signed_out);
  EXPECT_EQ(store->reads(), reads);
}

TEST_F(SessionTest, BookingConnectionEndingAfterSignOutStoresNothing) {
  test::Reply slow = Reply::json(200, R"({"token":"bk-late"})");
  slow.delay = std::chrono::milliseconds(400);
  booking_site.on("POST", "/api/auth/login", slow);
  service.on(
      "POST", "/api/auth/login",
      Reply::json(200,
                  R"({"ok":true,"token":"tok-1","account":{"account":"kid@school.cn","phoneMasked":"1"}})"));
  ASSERT_TRUE(commands::login(app, "kid@school.cn", "13800000000").ok());
  ASSERT_TRUE(wait_count(booking_site, "/api/auth/login", 1));
  ASSERT_TRUE(login_and_heartbeat_reported());
  ASSERT_TRUE(commands::logout(app).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(store->contains(test::kService, "booking-token"));
  EXPECT_FALSE(booking::session().connected);
}

TEST_F(SessionTest, LogoutWhileSignedOutStillRunsEveryStep) {
  EXPECT_EQ(write(*commands::logout(app)), signed_out);
  EXPECT_EQ(shell.payloads("push-status").size(), 1u);
  EXPECT_TRUE(woken());
}

}  // namespace
}  // namespace ovix
