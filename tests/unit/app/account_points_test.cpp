// Points and the daily check-in relayed from the fake service.
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "app/commands.hpp"
#include "support/proxy_failures.hpp"

namespace ovix {
namespace {

using test::Reply;

// Runs the points, check-in and sign-in commands against scripted replies, refused certificates
// and failing proxies, and compares the resulting texts. This constant is the data as the service
// sends it, kPointsOut is the same data as the command hands it on, and the check-in test extends
// both. The token and ctx->settings are read when a command runs, so a test saves a session first
// and can then swap the address or the proxy between calls.
const std::string kPoints =
    R"({"totalPoints":120.5,"availablePoints":100,"usedPoints":20.5,"checkedInToday":false,"todayPoints":10,)"
    R"("isWeekend":true,"streakDays":3,"checkInCount":12,"rewards":[{"id":7,"title":"贴纸","pointsRequired":50,)"
    R"("stock":9,"category":null},{"id":8,"title":"徽章","pointsRequired":80,"stock":0,"category":"礼品"}]})";
// Only the point amounts differ from kPoints: they are written as floating-point numbers, so 100
// comes out as 100.0 and 10 as 10.0, while counts such as streakDays and pointsRequired stay
// whole.
const std::string kPointsOut =
    R"({"totalPoints":120.5,"availablePoints":100.0,"usedPoints":20.5,"checkedInToday":false,"todayPoints":10.0,)"
    R"("isWeekend":true,"streakDays":3,"checkInCount":12,"rewards":[{"id":7,"title":"贴纸","pointsRequired":50,)"
    R"("stock":9,"category":null},{"id":8,"title":"徽章","pointsRequired":80,"stock":0,"category":"礼品"}]})";

class PointsTest : public test::AccountFixture {
 protected:
  // Folds success and failure into one string, so that a table row needs a single expected text
  // whichever way the command ends.
  template <class T>
  std::string outcome(const Result<T>& a) {
    return a ? "ok " + serialize(*a) : "error " + a.error();
  }
};

TEST_F(PointsTest, SignedOutAsksNothing) {
  EXPECT_EQ(outcome(commands::get_points(app)), "error 请先登录后再查看积分。");
  EXPECT_EQ(outcome(commands::check_in(app)), "error 请先登录后再签到。");
  // Asking for requests without a path covers the whole service, so a call to another address
  // would be noticed too.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(PointsTest, PointsRepliesAndFailures) {
  session->save_session("tok-1", "kid@school.cn");
  // Readable data wins over ok false, an error text and status 500. Without data the service's
  // error is passed on even when empty, which gives "error " and not the fallback. A reply lacking
  // ok or rewards is unreadable as a whole and gets the fallback, while a dropped connection has a
  // text of its own.
  struct Case {
    const char* name;
    Reply reply;
    std::string expected;
  } cases[] = {
      {"data decides over ok false",
       Reply::json(200, R"({"ok":false,"error":"忽略","data":)" + kPoints + "}"), "ok " + kPointsOut},
      {"status 500 with data", Reply::json(500, R"({"ok":true,"data":)" + kPoints + "}"), "ok " + kPointsOut},
      {"null data with error", Reply::json(200, R"({"ok":false,"data":null,"error":"积分服务维护中"})"),
       "error 积分服务维护中"},
      {"empty error", Reply::json(200, R"({"ok":false,"error":""})"), "error "},
      {"neither", Reply::json(200, R"({"ok":true})"), "error 读取积分失败。"},
      {"rewards missing",
       Reply::json(200, R"({"ok":true,"data":{"totalPoints":1,"availablePoints":1,"usedPoints":0,)"
                        R"("checkedInToday":true,"todayPoints":1,"isWeekend":false,"streakDays":1,)"
                        R"("checkInCount":1}})"),
       "error 读取积分失败。"},
      {"ok missing", Reply::json(200, R"({"data":)" + kPoints + "}"), "error 读取积分失败。"},
      {"not json", Reply::text(502, "bad gateway"), "error 读取积分失败。"},
      {"no answer", Reply::dropped(), "error 无法连接到服务器，请检查网络后重试。"},
  };
  for (const auto& c : cases) {
    service.on("GET", "/api/app/points", c.reply);
    EXPECT_EQ(outcome(commands::get_points(app)), c.expected) << c.name;
  }
  auto request = service.requests("/api/app/points").at(0);
  EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
  EXPECT_EQ(request.header("x-ovix-device"), test::kDevice);
}

TEST_F(PointsTest, CheckInRepliesAndFailures) {
  session->save_session("tok-1", "kid@school.cn");
  // Cuts the closing brace off kPoints and appends the two check-in fields with a new one, so the
  // result is the points object plus awarded and already. On the way out awarded turns from 20
  // into 20.0, like the other amounts.
  std::string result = kPoints.substr(0, kPoints.size() - 1) + R"(,"awarded":20,"already":false})";
  std::string result_out =
      kPointsOut.substr(0, kPointsOut.size() - 1) + R"(,"awarded":20.0,"already":false})";
  // Points alone are not a check-in result: without awarded the reply is refused. Unlike
  // get_points, a dropped connection gets the same fallback text as an unreadable reply.
  struct Case {
    const char* name;
    Reply reply;
    std::string expected;
  } cases[] = {
      {"passed on unchanged", Reply::json(200, R"({"ok":false,"data":)" + result + "}"), "ok " + result_out},
      {"service text", Reply::json(409, R"({"ok":false,"error":"今天已经签到过了"})"),
       "error 今天已经签到过了"},
      {"awarded missing", Reply::json(200, R"({"ok":true,"data":)" + kPoints + "}"),
       "error 签到失败，请稍后再试。"},
      {"neither", Reply::json(200, R"({"ok":true})"), "error 签到失败，请稍后再试。"},
      {"no answer", Reply::dropped(), "error 签到失败，请稍后再试。"},
  };
  for (const auto& c : cases) {
    service.on("POST", "/api/app/checkin", c.reply);
    EXPECT_EQ(outcome(commands::check_in(app)), c.expected) << c.name;
  }
  auto request = service.requests("/api/app/checkin").at(0);
  // The body is an empty JSON object, not an empty body, and the content type matches it.
  EXPECT_EQ(request.body, "{}");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
}

// A service whose certificate is refused is not a network to check: every text says so, and why.
TEST_F(PointsTest, ARefusedCertificateIsNamedInTheServiceTexts) {
  const auto& cases = test::refused_certificate_texts();
  session->save_session("tok-1", "kid@school.cn");
  for (const auto& [leaf, text] : cases) {
    SCOPED_TRACE(text);
    // Declared before the server, which is given only a raw pointer to it, so that it is destroyed
    // after the server.
    auto refused_ca = test::TestCa::shared().with_leaf(leaf);
    test::FakeServer refused(test::FakeServer::Mode::https, refused_ca.get());
    ctx->settings.api_base = refused.base_url();
    EXPECT_EQ(outcome(commands::get_points(app)), "error " + text);
    EXPECT_EQ(outcome(commands::check_in(app)), "error " + text);
    auto login = commands::login(app, "kid@school.cn", "13800000000");
    // A refused sign-in is still a successful command: the failure sits in the answer as ok false
    // with a reason, and it is dereferenced next.
    ASSERT_TRUE(login.ok());
    EXPECT_EQ(serialize(*login), R"({"ok":false,"reason":")" + text + R"(","account":null})");
    // The connection ends at the certificate, so no request, and with it no token or sign-in data,
    // reaches the server.
    EXPECT_TRUE(refused.requests().empty());
  }
}

// A proxy that fails is what the user must check, not the network: sign-in and the service's
// calls name it.
TEST_F(PointsTest, AFailingProxyIsNamedInTheServiceTexts) {
  test::ProxyFailures failures;
  session->save_session("tok-1", "kid@school.cn");
  for (const auto& c : failures.cases()) {
    SCOPED_TRACE(c.what);
    // Only the proxy changes from case to case; the address stays that of the working fake
    // service, so an error text here comes from the proxy.
    ctx->settings.proxy = c.resolver;
    EXPECT_EQ(outcome(commands::get_points(app)), "error " + c.text);
    EXPECT_EQ(outcome(commands::check_in(app)), "error " + c.text);
    auto login = commands::login(app, "kid@school.cn", "13800000000");
    ASSERT_TRUE(login.ok());
    EXPECT_EQ(serialize(*login), R"({"ok":false,"reason":")" + c.text + R"(","account":null})");
  }
  // A failed proxy must not be bypassed: the points request never arrives directly at the service,
  // although it could be reached.
  EXPECT_TRUE(service.requests("/api/app/points").empty());
}

}  // namespace
}  // namespace ovix
