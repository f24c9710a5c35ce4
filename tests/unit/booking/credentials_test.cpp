// Credentials in memory and in the store, the login, the commands around it and sign-out.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "booking/commands.hpp"
#include "booking_fixture.hpp"
#include "platform/log.hpp"
#include "types/records_json.hpp"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

// Each test starts with a platform that accepts the login and answers with "tok-new". A test that
// needs another answer registers its own for the same route, which takes the place of this one.
class BookingCredentials : public BookingTest {
 protected:
  void SetUp() override {
    BookingTest::SetUp();
    server.on("POST", "/api/auth/login", Reply::json(200, R"({"token":"tok-new","user":{"id":1}})"));
  }
};

TEST_F(BookingCredentials, StoreIsReadOnceAndServesTheSession) {
  // Puts the credentials in the store only, so the first session() has to fetch them; the second
  // session() and load() are answered from memory. That makes two reads in all, one for each
  // entry.
  stored("tok-s", "p@example.com");
  EXPECT_EQ(booking().session(), (BookingSession{true, std::string("p@example.com")}));
  EXPECT_EQ(booking().session(), (BookingSession{true, std::string("p@example.com")}));
  auto held = booking().load();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->token, "tok-s");
  EXPECT_EQ(store->reads(), 2) << "token and e-mail, once";

  auto app_answer = commands::booking_session(app);
  ASSERT_TRUE(app_answer.ok());
  EXPECT_EQ(serialize(app_answer.value()), R"({"connected":true,"email":"p@example.com"})");
}

// Two ways for the store to fall short. A token without an e-mail still counts as connected, with
// an empty e-mail rather than none; a store that refuses to be read counts as not connected.
TEST_F(BookingCredentials, TokenWithoutEmailAndUnreadableStore) {
  store->put(kService, "booking-token", "tok-only");
  EXPECT_EQ(booking().session(), (BookingSession{true, std::string("")}));

  // A new booking state over the same store: the one above has already done its single read and
  // would not notice the refusal.
  init_site(server.base_url());
  store->refuse_reads(true);
  EXPECT_EQ(booking().session(), (BookingSession{false, std::nullopt}));
  store->refuse_reads(false);
  EXPECT_EQ(booking().session(), (BookingSession{false, std::nullopt})) << "not retried in this process";
  EXPECT_EQ(serialize(commands::booking_session(app).value()), R"({"connected":false,"email":null})");
}

TEST_F(BookingCredentials, ConcurrentLoadsWaitForTheFirstRead) {
  stored("tok-s");
  // Set from inside the store's read. The second thread starts only after it is true, so it
  // arrives while the first read is held up by the sleep, not before or after it.
  std::atomic<bool> in_read{false};
  store->set_read_hook([&] {
    in_read = true;
    std::this_thread::sleep_for(200ms);
  });
  std::optional<booking::Credentials> first, second;
  std::thread a([&] { first = booking().load(); });
  while (!in_read) std::this_thread::sleep_for(1ms);
  std::thread b([&] { second = booking().load(); });
  a.join();
  b.join();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second) << "a caller during the first read must not answer not connected";
  EXPECT_EQ(second->token, "tok-s");
  // Still the two reads of one load: the second caller took the result of the first instead of
  // reading for itself.
  EXPECT_EQ(store->reads(), 2);
}

TEST_F(BookingCredentials, ConnectTrimsSendsAndStores) {
  // The phone number starts with U+3000, the full-width space that Chinese input methods type, so
  // trimming by ASCII spaces alone would send it on.
  auto session = booking::connect(app, "  parent@example.com\t", "\u3000 13800001111 ");
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(*session, (BookingSession{true, std::string("parent@example.com")}));
  auto reqs = server.requests("/api/auth/login");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, R"({"email":"parent@example.com","login_type":"parent","phone":"13800001111"})");
  // The login is sent without a bearer token, since there is none yet.
  EXPECT_FALSE(reqs[0].header("authorization"));
  EXPECT_EQ(reqs[0].header("user-agent"), "OVIX-Optimizer/" OVIX_VERSION " (Macintosh; macOS)");
  EXPECT_EQ(store->peek(kService, "booking-token"), "tok-new");
  EXPECT_EQ(store->peek(kService, "booking-email"), "parent@example.com");
  EXPECT_EQ(booking().load()->token, "tok-new");
}

TEST_F(BookingCredentials, ConnectFailures) {
  // An earlier connection that must outlive each failure below.
  connect_as("tok-old");
  struct Case {
    std::string phone;
    std::optional<Reply> reply;  // none: nothing may be sent
    std::string error;
  };
  // A token counts only if it is a string: the number 5 is answered like a reply without one. The
  // platform's own error text is preferred, even with status 201; without it the text names the
  // HTTP status. A blank phone number fails before anything is sent.
  const Case cases[] = {
      {"   ", std::nullopt, "请填写邮箱和手机号。"},
      {"138", Reply::json(401, R"({"error":"手机号不匹配"})"), "手机号不匹配"},
      {"138", Reply::json(200, R"({"token":5})"), "约课平台返回异常（HTTP 200）"},
      {"138", Reply::json(201, R"({"error":"no token"})"), "no token"},
      {"138", Reply::text(503, "busy"), "约课平台返回异常（HTTP 503）"},
      {"138", Reply::dropped(), "无法连接到约课平台，请检查网络后重试。"},
  };
  for (const auto& c : cases) {
    // Requests are cleared for each case, so the count below is 1 or 0 for this case alone.
    server.clear_requests();
    if (c.reply) server.on("POST", "/api/auth/login", *c.reply);
    auto got = booking::connect(app, "parent@example.com", c.phone);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(server.count("/api/auth/login"), c.reply ? 1u : 0u);
    // A failed login leaves the earlier connection as it was.
    EXPECT_EQ(booking().load()->token, "tok-old");
  }
  EXPECT_FALSE(booking::connect(app, "  ", "138").ok());
}

TEST_F(BookingCredentials, LoginTimeOutIsTheConnectionText) {
  // The limit of 300 ms runs out long before the answer, which comes after 2 s. A time-out reads
  // the same to the user as a dropped connection.
  init_site(server.base_url(), 300ms);
  server.on("POST", "/api/auth/login", Reply::json(200, R"({"token":"t"})").after(2s));
  auto got = booking::connect(app, "parent@example.com", "138");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "无法连接到约课平台，请检查网络后重试。");
}

TEST_F(BookingCredentials, DisconnectForgetsEverythingAndClosesTheSiteWindowWithTheWebsitesData) {
  connect_as("tok-1");
  // Nothing has been opened yet, so this sign-out has no site session to close.
  booking::disconnect(app);
  EXPECT_TRUE(fake_shell.closed_site_sessions().empty()) << "no site window, no website data";
  ASSERT_TRUE(booking::open_site(app, "/quick").ok());
  ASSERT_TRUE(booking::open_site(app, "/promise").ok());  // the same signed-in period: its data kept
  EXPECT_TRUE(fake_shell.closed_site_sessions().empty());
  // Two pages were opened, but they share one session, so it is closed once.
  booking::disconnect(app);
  EXPECT_FALSE(booking().load());
  EXPECT_FALSE(store->contains(kService, "booking-token"));
  EXPECT_FALSE(store->contains(kService, "booking-email"));
  EXPECT_EQ(fake_shell.closed_site_sessions(), std::vector<std::string>{"booking-site"});
  EXPECT_EQ(booking().session(), (BookingSession{false, std::nullopt}));
}

// The credentials have not been read into memory when the sign-out comes. Clearing memory alone
// would not do: the next load would find "tok-s" in the store and connect again.
TEST_F(BookingCredentials, DisconnectBeforeTheFirstLoadLeavesNothingToRead) {
  stored("tok-s");
  booking::disconnect(app);
  EXPECT_FALSE(booking().load());
}

TEST_F(BookingCredentials, SignOutDuringTheLoginStoresNothing) {
  // The handler signs out while connect is still waiting for this very reply, so the good answer
  // arrives after the sign-out. The token "late" must then be dropped from memory and store alike,
  // and connect must report a failure.
  server.on("POST", "/api/auth/login", [this](const RecordedRequest&) {
    booking::disconnect(app);
    return Reply::json(200, R"({"token":"late"})");
  });
  auto got = booking::connect(app, "parent@example.com", "138");
  EXPECT_FALSE(got.ok());
  EXPECT_FALSE(booking().load());
  EXPECT_FALSE(store->contains(kService, "booking-token"));
}

TEST_F(BookingCredentials, AutoConnectLogsAFailureOnly) {
  // The sink may be called from more than one thread, so the lines are gathered under a lock.
  std::mutex mu;
  std::vector<std::pair<log::Level, std::string>> lines;
  std::optional<ScopedLogSink> sink;
  sink.emplace([&](log::Level level, std::string_view, std::string_view message) {
    std::lock_guard lock(mu);
    lines.emplace_back(level, std::string(message));
  });
  server.on("POST", "/api/auth/login", Reply::json(403, R"({"error":"账号未开通"})"));
  // Called directly, the task has finished when it returns. The sink is then removed before the
  // lines are read, so no lock is needed there.
  booking_auto_connect_task(app, "parent@example.com", "13800001111");
  sink.reset();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, log::Level::info);
  EXPECT_EQ(lines[0].second, "[OVIX] 约课平台自动连接未成功：账号未开通");
  EXPECT_FALSE(booking().load());

  server.on("POST", "/api/auth/login", Reply::json(200, R"({"token":"auto"})"));
  booking::start_auto_connect(app, "parent@example.com", "13800001111");
  // start_auto_connect goes on in the background, so the result is awaited for up to 5 s (500 * 10
  // ms).
  for (int i = 0; i < 500 && !booking().load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(booking().load());
  EXPECT_EQ(booking().load()->token, "auto");
}

TEST_F(BookingCredentials, UnwritableStoreKeepsTheLoginInMemory) {
  std::vector<std::pair<log::Level, std::string>> lines;
  std::optional<ScopedLogSink> sink;
  sink.emplace([&](log::Level level, std::string_view, std::string_view message) {
    lines.emplace_back(level, std::string(message));
  });
  // Only writes are refused. The login itself succeeds and has to last for this process, with one
  // warning that the store does not hold it.
  store->refuse_writes(true);
  auto session = booking::connect(app, "parent@example.com", "13800001111");
  sink.reset();
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(booking().load()->token, "tok-new");
  EXPECT_FALSE(store->contains(kService, "booking-token"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, log::Level::warn);
  EXPECT_TRUE(lines[0].second.starts_with("[OVIX] 约课令牌写入钥匙串失败，仅保留在内存："))
      << lines[0].second;
  // The warning must not carry the token or the phone number into the log.
  EXPECT_EQ(lines[0].second.find("tok-new"), std::string::npos);
  EXPECT_EQ(lines[0].second.find("13800001111"), std::string::npos);
}

TEST_F(BookingCredentials, ConnectCommandNeedsASignedInAccount) {
  // A state in which nobody is signed in; the command must refuse before it sends a request.
  auto state = std::make_shared<AppState>("dev", false, false);
  app.manage(state);
  auto refused = commands::booking_connect(app, "138");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "请先登录后再连接约课账户。");
  EXPECT_EQ(server.count("/api/auth/login"), 0u);

  // The e-mail comes from the signed-in account and the phone number from the caller. The
  // account's own number is masked, "138****1111", and could not be used for the login.
  state->current_account.set(AccountInfo{"kid@example.com", "138****1111", std::nullopt, std::nullopt});
  auto ok = commands::booking_connect(app, " 13800001111 ");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(serialize(ok.value()), R"({"connected":true,"email":"kid@example.com"})");
  EXPECT_EQ(server.requests("/api/auth/login")[0].body,
            R"({"email":"kid@example.com","login_type":"parent","phone":"13800001111"})");
}

}  // namespace
}  // namespace ovix::test
