// The session query across a restart, and sign-out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "account_fixture.hpp"
#include "app/commands.hpp"
#include "app/sign_in.hpp"
#include "live/live.hpp"
#include "live/wake.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

using test::Reply;

constexpr const char* kMe = R"({"ok":true,"account":{"account":"kid@school.cn","phoneMasked":"138****0000",)"
                            R"("entitlementUntil":"2027-01-01"}})";
// The account of kMe as the program serializes it: the same three fields, plus benefitNote as null
// because the service's reply does not have one.
constexpr const char* kAccount = R"({"account":"kid@school.cn","phoneMasked":"138****0000",)"
                                 R"("entitlementUntil":"2027-01-01","benefitNote":null})";

class SessionTest : public test::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // The address is known only once the fixture's server exists, so both strings are built here
    // and not as constants. The signed_out text is the full answer for a signed-out session and is
    // compared byte for byte.
    base = service.base_url();
    signed_out = R"({"loggedIn":false,"account":null,"apiBase":")" + base + R"("})";
  }
  // A session kept by an earlier run, then a fresh start.
  void restart_with_stored_session() {
    // Both entries go in before restart(), so the restarted program finds them in the credential
    // store while its memory holds no session yet.
    store->put(test::kService, "session-token", "tok-old");
    store->put(test::kService, "session-account", "kid@school.cn");
    restart();
  }
  std::string get_session() { return serialize(*commands::get_session(app)); }
  // Polls without waiting, and a wake that was pending is used up by the call. Tests therefore
  // call it once and drop the result before the step they examine; otherwise an earlier wake would
  // be taken for that step's.
  bool woken() { return channel->wake().wait_for(std::chrono::milliseconds(0)); }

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
  // Remembers the count so that the second query at the end can be shown to add nothing: after the
  // first query the session is answered from memory.
  int reads = store->reads();
  EXPECT_EQ(reads, 2);  // the token and the account name, once
  EXPECT_EQ(service.requests("/api/app/me").at(0).header("authorization"), "Bearer tok-old");
  EXPECT_EQ(service.requests("/api/app/me").at(0).header("x-ovix-device"), test::kDevice);
  EXPECT_EQ(write(app.state().channel_config.get()), R"({"g":1})");
  EXPECT_EQ(serialize(*commands::get_account(app)), kAccount);
  EXPECT_TRUE(woken());

  get_session();
  EXPECT_EQ(store->reads(), reads);
}

TEST_F(SessionTest, UnconfirmedSessionIsForgottenAndEntriesDeleted) {
  // Four ways of not confirming: a plain no, a yes without an account, a body that is not JSON,
  // and a dropped connection. The outcome is the same for each, so even an unreachable service
  // costs the stored session.
  for (const char* reply : {R"({"ok":false})", R"({"ok":true})", "not json", "unreachable"}) {
    restart_with_stored_session();
    // Plants an account in memory, so the null expected from get_account below shows that the
    // query cleared it and not that it was never set.
    app.state().current_account.set(AccountInfo{"x", "y", std::nullopt, std::nullopt});
    if (std::string(reply) == "unreachable")
      service.on("GET", "/api/app/me", Reply::dropped());
    else
      service.on("GET", "/api/app/me", Reply::json(200, reply));
    (void)woken();
    EXPECT_EQ(get_session(), signed_out) << reply;
    EXPECT_FALSE(store->contains(test::kService, "session-token")) << reply;
    EXPECT_FALSE(store->contains(test::kService, "session-account")) << reply;
    EXPECT_EQ(serialize(*commands::get_account(app)), "null");
    EXPECT_FALSE(woken()) << reply;
  }
  EXPECT_EQ(service.count("/api/app/config"), 0u);
}

TEST_F(SessionTest, NoStoredSessionAnswersWithoutAnyRequest) {
  app.state().current_account.set(AccountInfo{"x", "y", std::nullopt, std::nullopt});
  EXPECT_EQ(get_session(), signed_out);
  EXPECT_EQ(serialize(*commands::get_account(app)), "null");
  EXPECT_TRUE(service.requests().empty());

  // The base address is echoed exactly as configured, blanks included. Trimming it for the answer
  // would break this comparison.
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
  // The booking token is written after the booking site has answered, on a background path, so up
  // to 200 × 10 ms = 2 s are allowed. Signing out before it is stored would leave nothing for the
  // deletion check to prove.
  for (int i = 0; i < 200 && !store->contains(test::kService, "booking-token"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(store->peek(test::kService, "booking-token"), "bk-1");
  // Drops the events of the sign-in, so the single push-status counted below can only come from
  // the sign-out.
  shell.clear_events();
  (void)woken();

  EXPECT_EQ(serialize(*commands::logout(app)), signed_out);
  EXPECT_FALSE(session->memory_token());
  EXPECT_FALSE(session->current_token());
  for (const char* entry : {"session-token", "session-account", "booking-token", "booking-email"})
    EXPECT_FALSE(store->contains(test::kService, entry)) << entry;
  EXPECT_FALSE(booking_state->session().connected);
  EXPECT_EQ(serialize(*commands::get_account(app)), "null");
  EXPECT_EQ(shell.payloads("push-status").size(), 1u);
  EXPECT_TRUE(woken());

  // Signed out in this process: the credential store is not read again.
  int reads = store->reads();
  EXPECT_EQ(get_session(), signed_out);
  EXPECT_EQ(store->reads(), reads);
}

TEST_F(SessionTest, BookingConnectionEndingAfterSignOutStoresNothing) {
  test::Reply slow = Reply::json(200, R"({"token":"bk-late"})");
  // The timing carries this test: the booking site answers after 400 ms, the sign-out happens
  // while that answer is pending, and the 700 ms sleep below outlasts it. The late token has then
  // arrived and must have been discarded.
  slow.delay = std::chrono::milliseconds(400);
  booking_site.on("POST", "/api/auth/login", slow);
  service.on(
      "POST", "/api/auth/login",
      Reply::json(200,
                  R"({"ok":true,"token":"tok-1","account":{"account":"kid@school.cn","phoneMasked":"1"}})"));
  ASSERT_TRUE(commands::login(app, "kid@school.cn", "13800000000").ok());
  // Makes sure the booking request is already on its way. If the sign-out came earlier, the test
  // could pass merely because no connection was ever started.
  ASSERT_TRUE(wait_count(booking_site, "/api/auth/login", 1));
  ASSERT_TRUE(login_and_heartbeat_reported());
  ASSERT_TRUE(commands::logout(app).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(store->contains(test::kService, "booking-token"));
  EXPECT_FALSE(booking_state->session().connected);
}

TEST_F(SessionTest, LogoutWhileSignedOutStillRunsEveryStep) {
  EXPECT_EQ(serialize(*commands::logout(app)), signed_out);
  EXPECT_EQ(shell.payloads("push-status").size(), 1u);
  EXPECT_TRUE(woken());
}

// A sign-out stops the optimizer first, and the control program's stop can take a while. A
// sign-in that completes meanwhile is the one kept: memory, store, account and booking connection.
TEST_F(SessionTest, SignInDuringASlowSignOutIsKept) {
  // The stand-in control program holds its "stop" until the test lets it go.
  const auto stopping = tmp.path() / "stopping";
  const auto release = tmp.path() / "release";
  // On "stop" the script creates the stopping file, then polls for the release file up to 1000
  // times at 0.02 s, about 20 s, so an abandoned run still ends. Any other command skips that
  // branch and prints the JSON line at once.
  const std::string ctl =
      tools
          .write("ovixctl", "if [ \"$1\" = stop ]; then : > '" + stopping.string() +
                                "'; i=0; while [ ! -f '" + release.string() +
                                "' ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done; fi\n"
                                "echo '{\"ok\":true,\"connected\":true}'\n")
          .string();
  auto login_reply = [](const char* token) {
    return Reply::json(200, std::string(R"({"ok":true,"token":")") + token +
                                R"(","account":{"account":"kid@school.cn","phoneMasked":"1"}})");
  };
  struct Case {
    const char* way_out;
    // Takes the handle as a parameter because the loop builds a new application for each case,
    // after this table has been made.
    std::function<void(const AppHandle&)> run;
  };
  const Case cases[] = {
      {"the service ends the session",
       [&](const AppHandle& a) {
         service.on("POST", "/api/app/sync", Reply::json(401, R"({"code":"kicked","error":"x"})"));
         EXPECT_EQ(live::sync_once(a, "tok-1"), live::SyncOutcome::ended());
       }},
      {"logout", [](const AppHandle& a) { EXPECT_TRUE(commands::logout(a).ok()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way_out);
    // Both marker files must be gone before a case begins. A leftover release file would let
    // "stop" through at once, and a leftover stopping file would make the test believe the
    // sign-out was already waiting.
    std::filesystem::remove(stopping);
    std::filesystem::remove(release);
    AppHandle ext = make_app(true, false);
    ext.state().optimizer.set_ovixctl_path(ctl);
    ext.state().optimizer.set_timing(
        {std::chrono::milliseconds(10), std::chrono::milliseconds(10), std::chrono::milliseconds(15000)});
    service.on("POST", "/api/auth/login", login_reply("tok-1"));
    booking_site.on("POST", "/api/auth/login", Reply::json(200, R"({"token":"bk-1"})"));
    ASSERT_TRUE(commands::login(ext, "kid@school.cn", "13800000000").ok());
    ASSERT_TRUE(commands::start_optimize(ext).ok());
    ASSERT_EQ(ext.state().optimizer.status().state, OptimizeState::active);
    // The first booking connection has to be complete before the sign-out begins, so that there is
    // an old connection to end and "bk-2" can later be told from it.
    for (int i = 0; i < 300 && store->peek(test::kService, "booking-token") != "bk-1"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(store->peek(test::kService, "booking-token"), "bk-1");

    std::thread out([&] { c.run(ext); });
    for (int i = 0; i < 1000 && !std::filesystem::exists(stopping); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(stopping));
    // Changed only once the stop is known to be in progress. From here "tok-1" belongs to the
    // session being ended and "tok-2" to the one that must remain.
    service.on("POST", "/api/auth/login", login_reply("tok-2"));
    // Still on its way when the sign-out ends: the old connection goes, this one is stored after.
    booking_site.on("POST", "/api/auth/login",
                    Reply::json(200, R"({"token":"bk-2"})").after(std::chrono::milliseconds(300)));
    EXPECT_EQ(serialize(*commands::login(ext, "kid@school.cn", "13800000000")),
              R"({"ok":true,"reason":null,"account":{"account":"kid@school.cn","phoneMasked":"1",)"
              R"("entitlementUntil":null,"benefitNote":null}})");
    // Creates the release file; the temporary stream closes at the end of the statement. The
    // script then leaves its loop and the sign-out runs its remaining steps after the new sign-in
    // has finished.
    std::ofstream(release).put('\n');
    out.join();

    // The sign-out finishes last, yet it may remove only the session it set out to end. Clearing
    // without comparing would lose "tok-2" here.
    EXPECT_EQ(session->memory_token(), "tok-2");
    EXPECT_EQ(store->peek(test::kService, "session-token"), "tok-2");
    EXPECT_EQ(store->peek(test::kService, "session-account"), "kid@school.cn");
    EXPECT_NE(serialize(*commands::get_account(ext)), "null");
    for (int i = 0; i < 300 && store->peek(test::kService, "booking-token") != "bk-2"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(store->peek(test::kService, "booking-token"), "bk-2");
    EXPECT_EQ(booking_state->session(), (BookingSession{true, std::string("kid@school.cn")}));
    // Keeping the newer sign-in does not call off the stop that was already under way.
    EXPECT_EQ(ext.state().optimizer.status().state, OptimizeState::idle);
  }
}

// The session query forgets a stored session the service does not confirm; a sign-in that
// completes while the confirmation is on its way stays.
TEST_F(SessionTest, SignInDuringAnUnconfirmedSessionQueryIsKept) {
  restart_with_stored_session();
  // The 600 ms delay is the window in which the sign-in below has to finish. The test enters it by
  // waiting until the service has seen the request.
  service.on("GET", "/api/app/me", Reply::json(401, R"({"ok":false})").after(std::chrono::milliseconds(600)));
  service.on(
      "POST", "/api/auth/login",
      Reply::json(200,
                  R"({"ok":true,"token":"tok-2","account":{"account":"kid@school.cn","phoneMasked":"1"}})"));
  std::string answered;
  std::thread query([&] { answered = get_session(); });
  ASSERT_TRUE(wait_count(service, "/api/app/me", 1));
  ASSERT_TRUE(commands::login(app, "kid@school.cn", "13800000000").ok());
  query.join();
  // The query answers for the session it asked about, so it reports signed out although "tok-2" is
  // in force by then. The string is written by the other thread and is read only after the join.
  EXPECT_EQ(answered, signed_out);
  EXPECT_EQ(session->memory_token(), "tok-2");
  EXPECT_EQ(store->peek(test::kService, "session-token"), "tok-2");
  EXPECT_NE(serialize(*commands::get_account(app)), "null");
}

// The mirror case: a sign-out while the service is confirming the stored session is not undone
// when the confirmation arrives.
TEST_F(SessionTest, SignOutDuringAConfirmedSessionQueryStays) {
  restart_with_stored_session();
  service.on("GET", "/api/app/me", Reply::json(200, kMe).after(std::chrono::milliseconds(600)));
  std::string answered;
  std::thread query([&] { answered = get_session(); });
  ASSERT_TRUE(wait_count(service, "/api/app/me", 1));
  ASSERT_TRUE(commands::logout(app).ok());
  query.join();
  // The service did confirm the session, but the sign-out came first. The late confirmation must
  // neither be reported as logged in nor put the account back.
  EXPECT_EQ(answered, signed_out);
  EXPECT_EQ(serialize(*commands::get_account(app)), "null");
  EXPECT_EQ(session->memory_token(), std::nullopt);
}

}  // namespace
}  // namespace ovix
