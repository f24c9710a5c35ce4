// Sign-in against a fake HTTPS service: the request, the accepted path with its follow-up work,
// and every refusal with its exact reason.
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "app/commands.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

using namespace std::chrono_literals;
using test::Reply;

// Spliced into replies right after "account":, so it has to remain one complete JSON object. It
// has no entitlementUntil or benefitNote, and the expected answers therefore carry both as null.
constexpr const char* kAccountJson = R"({"account":"kid@school.cn","phoneMasked":"138****0000"})";

class SignInTest : public test::AccountFixture {
 protected:
  // The default arguments carry a space, a tab and more blanks on purpose, so a test that calls
  // login() without arguments also checks trimming. A refusal still counts as an ok answer here:
  // the refusal is inside the serialized record, and the expectation fails only when the command
  // itself reports an error.
  std::string login(const std::string& account = " kid@school.cn ",
                    const std::string& phone = "\t13800000000 ") {
    auto answer = commands::login(app, account, phone);
    EXPECT_TRUE(answer.ok());
    return answer ? serialize(*answer) : "";
  }
};

TEST_F(SignInTest, AcceptedSignInStoresTheSessionAndStartsItsFollowUps) {
  // The reply mixes in an error text and an unknown field. With ok, token and account present
  // neither may matter, which is why the answer below has a null reason.
  service.on("POST", "/api/auth/login",
             Reply::json(200, std::string(R"({"ok":true,"token":"tok-1","account":)") + kAccountJson +
                                  R"(,"error":"ignored","extra":[1]})"));
  service.on("GET", "/api/app/config", Reply::json(200, R"({"ok":true,"config":{"benefitNote":"VIP"}})"));

  EXPECT_EQ(login(), std::string(R"({"ok":true,"reason":null,"account":{"account":"kid@school.cn",)") +
                         R"("phoneMasked":"138****0000","entitlementUntil":null,"benefitNote":null}})");

  auto request = service.requests("/api/auth/login").at(0);
  EXPECT_EQ(request.body, std::string(R"({"account":"kid@school.cn","deviceId":")") + test::kDevice +
                              R"(","phone":"13800000000"})");
  EXPECT_EQ(request.header("x-ovix-device"), test::kDevice);
  // No token is held while the sign-in request goes out, so it identifies itself by the device
  // header alone. The configuration request checked below is the first to carry the new token.
  EXPECT_FALSE(request.header("authorization"));
  EXPECT_EQ(request.header("content-type"), "application/json");

  EXPECT_EQ(store->peek(test::kService, "session-token"), "tok-1");
  EXPECT_EQ(store->peek(test::kService, "session-account"), "kid@school.cn");
  // There is no wait before this at(0), so the configuration request must have been made by the
  // time login() returned. The booking connection and the reports are different: they are waited
  // for below.
  EXPECT_EQ(service.requests("/api/app/config").at(0).header("authorization"), "Bearer tok-1");
  // The configuration's note reaches the held account, not the answer.
  EXPECT_EQ(
      serialize(*commands::get_account(app)),
      R"({"account":"kid@school.cn","phoneMasked":"138****0000","entitlementUntil":null,"benefitNote":"VIP"})");

  // The "login" event is flushed at once and the heartbeat follows; the booking platform is
  // connected with the service's account name and the trimmed phone number.
  EXPECT_TRUE(login_and_heartbeat_reported());
  ASSERT_TRUE(wait_count(booking_site, "/api/auth/login", 1));
  EXPECT_EQ(booking_site.requests("/api/auth/login")[0].body,
            R"({"email":"kid@school.cn","login_type":"parent","phone":"13800000000"})");
}

// A token counts by its presence, not its length. An empty string still gives a session with its
// follow-ups, whereas the refusal table shows that a reply with no token field does not.
TEST_F(SignInTest, EmptyTokenTextCountsAsAToken) {
  service.on("POST", "/api/auth/login",
             Reply::json(200, std::string(R"({"ok":true,"token":"","account":)") + kAccountJson + "}"));
  EXPECT_NE(login().find(R"("ok":true)"), std::string::npos);
  EXPECT_EQ(session->current_token(), "");
  ASSERT_TRUE(wait_count(booking_site, "/api/auth/login", 1));
  EXPECT_TRUE(login_and_heartbeat_reported());
}

struct Refusal {
  const char* name;
  int status;
  std::string body;
  std::string outcome;
};

// The cases share one fixture, and the checks after the loop cover their sum: one stored entry,
// event or follow-up request from any single refusal is enough to fail them. A new case must
// therefore be a refusal too.
TEST_F(SignInTest, RefusalsAnswerTheirReasonAndTouchNothing) {
  const std::string bad200 = R"({"ok":false,"reason":"服务返回异常（HTTP 200）","account":null})";
  const Refusal cases[] = {
      {"error text of a 500", 500, R"({"ok":false,"error":"账户或手机号不正确"})",
       R"({"ok":false,"reason":"账户或手机号不正确","account":null})"},
      {"empty error text", 200, R"({"ok":false,"error":""})", R"({"ok":false,"reason":"","account":null})"},
      {"html page", 502, "<html>bad gateway</html>",
       R"({"ok":false,"reason":"服务返回异常（HTTP 502）","account":null})"},
      {"ok false alone", 200, R"({"ok":false})", bad200},
      {"duplicate key", 200, R"({"ok":true,"ok":false})", bad200},
      {"ok missing", 200, R"({"token":"t"})", bad200},
      {"account lacks phoneMasked", 200, R"({"ok":true,"token":"t","account":{"account":"a"}})", bad200},
      {"array form by position", 200, R"([false,null,null,"数组形式"])",
       R"({"ok":false,"reason":"数组形式","account":null})"},
      // Both are needed for a session: anything less is not a sign-in.
      {"token without account", 200, R"({"ok":true,"token":"t"})",
       R"({"ok":false,"reason":null,"account":null})"},
      {"account without token", 200, std::string(R"({"ok":true,"account":)") + kAccountJson + "}",
       R"({"ok":false,"reason":null,"account":null})"},
  };
  for (const auto& c : cases) {
    service.on("POST", "/api/auth/login", Reply::json(c.status, c.body));
    EXPECT_EQ(login(), c.outcome) << c.name;
  }
  EXPECT_EQ(store->writes(), 0);
  EXPECT_FALSE(session->memory_token());
  EXPECT_EQ(serialize(*commands::get_account(app)), "null");
  EXPECT_EQ(service.count("/api/app/config"), 0u);
  EXPECT_TRUE(shell.events().empty());
  // The booking connection and the reports run in the background, so their absence proves
  // something only after they have had time to start.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(booking_site.count("/api/auth/login"), 0u);
  EXPECT_EQ(service.count("/api/app/report"), 0u);
}

TEST_F(SignInTest, BlankFieldsAreRefusedWithoutARequest) {
  const std::string blank = R"({"ok":false,"reason":"请填写账户和手机号。","account":null})";
  // U+3000, the ideographic space, is trimmed like an ordinary blank, so a phone number made of
  // such characters counts as not filled in.
  EXPECT_EQ(login("kid@school.cn", " \u3000 "), blank);
  EXPECT_EQ(login("", "13800000000"), blank);
  EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(SignInTest, TransportFailures) {
  const std::string no_connection =
      R"({"ok":false,"reason":"无法连接到服务器，请检查网络后重试。","account":null})";

  service.on("POST", "/api/auth/login", Reply::dropped());
  EXPECT_EQ(login(), no_connection) << "connection closed without an answer";

  test::Reply truncated;
  // The header announces 100 bytes and only 8 are written. The status line did arrive, so the
  // answer is the unusual-reply text with HTTP 200, not the no-connection text.
  truncated.content_length = 100;
  truncated.stream = [](test::StreamWriter& w) { w.write(R"({"ok":tr)"); };
  service.on("POST", "/api/auth/login", truncated);
  EXPECT_EQ(login(), R"({"ok":false,"reason":"服务返回异常（HTTP 200）","account":null})") << "body cut off";

  ctx->settings.api_base = "not a url";
  EXPECT_EQ(login(), no_connection) << "invalid base";

  std::string closed;
  {
    // The server lives only inside this block. Its address is copied out first, and once the block
    // ends nothing of this test listens on that port.
    test::FakeServer gone;
    closed = gone.base_url();
  }
  ctx->settings.api_base = closed;
  EXPECT_EQ(login(), no_connection) << "connection refused";
}

TEST_F(SignInTest, NoAnswerWithinTwelveSecondsIsATimeOut) {
  test::Reply slow = Reply::json(200, R"({"ok":false,"error":"late"})");
  // The reply comes after 14 s, past the twelve-second limit, and the bound checked below is 13.5
  // s. A client that waited for the reply would miss both the text and the bound.
  slow.delay = 14s;
  service.on("POST", "/api/auth/login", slow);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(login(), R"({"ok":false,"reason":"服务器响应超时，请检查网络后重试。","account":null})");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 13500ms);
  service.stop();
}

}  // namespace
}  // namespace ovix
