// The user's bookings, cancellation with the refund confirmation, and meeting links.
#include <algorithm>
#include <thread>

#include "booking/commands.hpp"
#include "booking_fixture.hpp"
#include "types/records_json.hpp"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

// The fixture begins with no credentials; tests that need a connection call connect_as themselves.
class BookingMine : public BookingTest {};

TEST_F(BookingMine, ListIsBuiltFromThePlatformsBookings) {
  EXPECT_EQ(booking::mine(app).error(), "BOOKING_AUTH:请先连接约课账户。");
  connect_as("tok");
  // The id decides whether an entry is kept: it must be an integer that fits a signed 64-bit
  // number. So "4", 5.0, 18446744073709551615 and the bare string "x" are dropped without failing
  // the list, while -6 stays.
  server.on("GET", "/api/bookings/my-bookings", Reply::json(200, R"({"bookings":[
    {"id":3,"week_start":"2026-12-14","day_of_week":2,"start_time":"19:00:00","end_time":"19:45:00","title":"周二场",
     "tier_label_zh":"","slot_tier":"beginner","fee_cny":"59","child_name":"小明",
     "meeting_url":"https://meeting.tencent.com/dm/abc","channel_password":"1234"},
    {"id":"4"},{"id":5.0},{"id":18446744073709551615},"x",
    {"id":-6,"slot_tier":" Starter ","fee_cny":0},
    {"id":7,"slot_tier":"gold","fee_cny":-3},
    {"id":8,"tier_label_zh":"特别场","fee_cny":12.5},
    {"id":9,"fee_cny":" 5"}]})"));
  auto list = commands::booking_mine(app);
  ASSERT_TRUE(list.ok()) << list.error();
  // What is missing gets a default: day 1, empty texts, no fee. A fee may be a number or a numeric
  // string, "59" giving 59.0, but 0, -3 and " 5" give null. A tier_label_zh that is present wins
  // even when empty, as for id 3; otherwise slot_tier is matched without regard to case or outer
  // spaces, and an unknown or missing tier gets the general label.
  EXPECT_EQ(
      serialize(list.value()),
      R"([{"id":3,"weekStart":"2026-12-14","dayOfWeek":2,"startTime":"19:00","endTime":"19:45","title":"周二场",)"
      R"("tierLabel":"","feeCny":59.0,"childName":"小明","meetingUrl":"https://meeting.tencent.com/dm/abc",)"
      R"("channelPassword":"1234"},)"
      R"({"id":-6,"weekStart":"","dayOfWeek":1,"startTime":"","endTime":"","title":"","tierLabel":"引导开口场",)"
      R"("feeCny":null,"childName":"","meetingUrl":"","channelPassword":""},)"
      R"({"id":7,"weekStart":"","dayOfWeek":1,"startTime":"","endTime":"","title":"","tierLabel":"社区联机",)"
      R"("feeCny":null,"childName":"","meetingUrl":"","channelPassword":""},)"
      R"({"id":8,"weekStart":"","dayOfWeek":1,"startTime":"","endTime":"","title":"","tierLabel":"特别场",)"
      R"("feeCny":12.5,"childName":"","meetingUrl":"","channelPassword":""},)"
      R"({"id":9,"weekStart":"","dayOfWeek":1,"startTime":"","endTime":"","title":"","tierLabel":"社区联机",)"
      R"("feeCny":null,"childName":"","meetingUrl":"","channelPassword":""}])");
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok");

  // A successful answer without a usable array is an empty list, not an error.
  for (const char* body : {R"({"bookings":null})", R"({"bookings":{}})", "{}", "not json"}) {
    server.on("GET", "/api/bookings/my-bookings", Reply::json(200, body));
    auto empty = booking::mine(app);
    ASSERT_TRUE(empty.ok()) << body;
    EXPECT_TRUE(empty->empty()) << body;
  }
  // A 401 also forgets the credentials, so the next call asks the user to connect instead of
  // repeating a token the platform has refused.
  server.on("GET", "/api/bookings/my-bookings", Reply::json(401, "{}"));
  EXPECT_EQ(booking::mine(app).error(), "BOOKING_AUTH:约课账户登录已过期，请重新连接。");
  EXPECT_FALSE(booking().load());
}

TEST_F(BookingMine, CancelWithRefundConfirmation) {
  // Fails before anything is sent, which the count of two requests at the end confirms.
  EXPECT_EQ(booking::cancel(app, 5, false).error(), "BOOKING_AUTH:请先连接约课账户。");
  connect_as("tok");
  // The id goes into the path as it stands, minus sign included. The handler answers by the body:
  // unconfirmed, it asks for confirmation; anything else, it cancels.
  server.on("POST", "/api/bookings/cancel/-5", [](const RecordedRequest& r) {
    if (r.body == R"({"confirm_refund":false})")
      return Reply::json(400, R"({"code":"REFUND_CONFIRM_REQUIRED","error":"开课前24小时内取消将扣除部分费用",
        "original_fee_cny":59,"fee_deduction_cny":"17.7","refund_amount_cny":41.3})");
    return Reply::json(200, R"({"message":"已取消，退款将原路返回"})");
  });
  // The platform's 400 is not an error here but a question for the user: the call succeeds with
  // done false and the amounts to show. The deduction arrives as the string "17.7" and is read as
  // a number like the other two: 59 - 17.7 = 41.3.
  auto ask = commands::booking_cancel(app, -5, false);
  ASSERT_TRUE(ask.ok()) << ask.error();
  EXPECT_EQ(serialize(ask.value()),
            R"({"done":false,"message":"开课前24小时内取消将扣除部分费用","needsConfirm":true,)"
            R"("originalFeeCny":59.0,"feeDeductionCny":17.7,"refundAmountCny":41.3})");
  // The same call with the confirmation set is a new request; nothing is remembered from the first
  // one.
  auto confirmed = booking::cancel(app, -5, true);
  ASSERT_TRUE(confirmed.ok()) << confirmed.error();
  EXPECT_EQ(serialize(confirmed.value()),
            R"({"done":true,"message":"已取消，退款将原路返回","needsConfirm":false,)"
            R"("originalFeeCny":null,"feeDeductionCny":null,"refundAmountCny":null})");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].body, R"({"confirm_refund":true})");
  EXPECT_EQ(reqs[1].header("authorization"), "Bearer tok");
}

TEST_F(BookingMine, CancelAnswers) {
  connect_as("tok");
  // One canned reply for an unconfirmed cancel, with either the record it must become or the error
  // it must give.
  struct Case {
    Reply reply;
    std::string written;  // empty: fails with `error`
    std::string error;
  };
  // The question needs both status 400 and the code in exactly this spelling: lower case, or the
  // same code with 409, is a plain failure. Amounts that are not given stay null. An empty message
  // from the platform is kept as it is, while a reply without one gets the standard text.
  const Case cases[] = {
      {Reply::json(400, R"({"code":"REFUND_CONFIRM_REQUIRED"})"),
       R"({"done":false,"message":"约课平台返回异常（HTTP 400）","needsConfirm":true,"originalFeeCny":null,)"
       R"("feeDeductionCny":null,"refundAmountCny":null})",
       ""},
      {Reply::json(400, R"({"code":"refund_confirm_required","error":"需要确认"})"), "", "需要确认"},
      {Reply::json(400, R"({"error":"已开课，不能取消"})"), "", "已开课，不能取消"},
      {Reply::json(409, R"({"code":"REFUND_CONFIRM_REQUIRED","error":"x"})"), "", "x"},
      {Reply::json(200, R"({"message":""})"),
       R"({"done":true,"message":"","needsConfirm":false,"originalFeeCny":null,"feeDeductionCny":null,"refundAmountCny":null})",
       ""},
      {Reply::text(204, ""),
       R"({"done":true,"message":"已取消预约","needsConfirm":false,"originalFeeCny":null,"feeDeductionCny":null,"refundAmountCny":null})",
       ""},
      {Reply::json(500, "[]"), "", "约课平台返回异常（HTTP 500）"},
  };
  for (const auto& c : cases) {
    // Registering the route again replaces the reply of the previous case.
    server.on("POST", "/api/bookings/cancel/9", c.reply);
    auto got = booking::cancel(app, 9, false);
    if (c.written.empty()) {
      ASSERT_FALSE(got.ok()) << c.error;
      EXPECT_EQ(got.error(), c.error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(serialize(got.value()), c.written);
    }
  }
}

TEST_F(BookingMine, MeetingLinks) {
  struct Case {
    const char* url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://meeting.tencent.com/dm/abc", true},
      {"https://MEETING.Tencent.COM/dm/abc?x=1#y", true},
      {"https://a.b.meeting.tencent.com/p", true},
      {"https://voovmeeting.com/dm/1", true},
      {"https://www.voovmeeting.com", true},
      {"https://meeting.tencent.com?x", true},
      {"http://meeting.tencent.com/dm/abc", false},
      {"HTTPS://meeting.tencent.com/dm/abc", false},
      {"https://meeting.tencent.com:443/dm/abc", false},
      {"https://evilmeeting.tencent.com/x", false},  // "evilmeeting" is not "meeting" after a dot
      {"https://fakemeeting.tencent.com.evil.com/", false},
      {"https://notvoovmeeting.com/", false},
      {"https://meeting.tencent.com.evil.com/", false},
      {"https://evil.com/meeting.tencent.com", false},
      {"https://evil.com@meeting.tencent.com/", false},
      {"https://a@b.meeting.tencent.com/", false},
      {"https://meeting.tencent.com\\@evil.com/", false},
      {"https://evil.com\\.meeting.tencent.com/", false},
      {"https://meeting.tencent.com/dm abc", false},
      {"https://meeting.tencent.com/dm\tabc", false},
      {"https://meeting.tencent.com/\x01", false},
      {"https://meeting.tencent.com/\x7f", false},
      {"https://meeting.tencent.com/dm\u3000abc", false},
      {"https://meeting.tencent.com/dm\u00a0abc", false},
      {"https://meeting.tencent.com/dm\u0085", false},
      {"https://meeting.tencent.com/dm\xc1\x81", false},      // an overlong "A": a browser sees U+FFFD
      {"https://meeting.tencent.com/dm\xed\xa0\x80", false},  // an encoded surrogate
      {" https://meeting.tencent.com/", false},
      {"https://", false},
      {"", false},
  };
  int expected_opens = 0;
  for (const auto& c : cases) {
    std::string url = c.url;
    EXPECT_EQ(booking::is_meeting_link(url), c.accepted) << url;
    // The command applies the same rule as is_meeting_link, so both have to agree on each link.
    auto opened = commands::booking_open_meeting(app, url);
    if (c.accepted) {
      // Counts the links that should reach the desktop's handler; the first six of the table are
      // accepted.
      ++expected_opens;
      EXPECT_TRUE(opened.ok()) << url;
    } else {
      ASSERT_FALSE(opened.ok()) << url;
      EXPECT_EQ(opened.error(), "这不是腾讯会议链接，请联系老师确认。");
    }
  }
  // The handler runs in processes of its own, so the opens have to be awaited. The exact count
  // then shows that none of the refused links was among them.
  auto calls = desktop.wait_opened(static_cast<std::size_t>(expected_opens));
  ASSERT_EQ(static_cast<int>(calls.size()), expected_opens);
  // Detached children record in any order; the link is handed over unchanged, as its one argument.
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      std::vector<std::string>{"https://MEETING.Tencent.COM/dm/abc?x=1#y"}),
            calls.end());

  // A default handler that cannot start: the defined failure text.
  desktop.remove_handler();
  // The link itself is acceptable, so the failure can only come from starting the handler.
  // TearDown puts the handler back for later tests.
  auto missing = booking::open_meeting("https://meeting.tencent.com/dm/abc");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("打开浏览器失败：")) << missing.error();
}

}  // namespace
}  // namespace ovix::test
