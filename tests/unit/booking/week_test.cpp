// The lesson week against a fake platform: call sequence, bearer use, the anonymous retry,
// slot and permission reading, and the record as the page receives it.
#include "booking_fixture.hpp"
#include "types/records_json.hpp"

namespace ovix::test {
namespace {

// Runs booking::week against a fake server and checks both the requests it sends and the record it
// returns. SetUp gives the four routes a plain successful reply, and a test then registers its own
// reply for a route, which takes the place of the default from that point on. The week start read
// from the first reply goes into the slots request, so the order of calls matters. Without
// connect_as the requests carry no bearer, and the permission and wallet routes are left alone.
// Results are mostly compared as serialized text, which pins key order and number format along
// with the values.
class BookingWeekTest : public BookingTest {
 protected:
  void SetUp() override {
    BookingTest::SetUp();
    server.on("GET", "/api/bookings/active-week", Reply::json(200, R"({"week_start":"2026-12-14"})"));
    server.on("GET", "/api/bookings/slots", Reply::json(200, R"({"slots":[{"id":7}],"bookings":[]})"));
    server.on("GET", "/api/bookings/check-permission", Reply::json(200, R"({"can_book":true})"));
    server.on("GET", "/api/wallet", Reply::json(200, R"({"summary":{"stored_balance_sum_cny":"88.50"}})"));
  }
  // "METHOD target bearer?" per request, in order.
  std::vector<std::string> calls() const {
    // The target keeps its query string and the bearer is added when there was one, so a single
    // comparison covers order, parameters and login use.
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      out.push_back(r.method + " " + r.target +
                    (r.header("authorization") ? " " + *r.header("authorization") : ""));
    return out;
  }
};

TEST_F(BookingWeekTest, ConnectedSequenceAndRecord) {
  connect_as("tok");
  // Slots 7, 9, 10 and 11 survive. An id has to be a JSON integer that fits 64 signed bits, so
  // 7.0, "8", a missing id and 18446744073709551615 drop their slots. Numbers in the other fields
  // are read more loosely: "12" gives 12, 12.9 is cut to 12, "abc" gives 0 and -4 stays. Day 258
  // comes out as 2 (258 - 256), while -1 and "3" fall back to 1.
  server.on("GET", "/api/bookings/slots", Reply::json(200, R"({
    "slots":[
      {"id":7,"day_of_week":3,"start_time":"09:30:00","end_time":"10:15:00","title":"周三场","tier":" Starter ",
       "max_capacity":"12","booked_count":12.9,"price":1},
      {"id":7.0,"title":"float id"},{"id":"8"},{"title":"no id"},{"id":18446744073709551615},
      {"id":9,"tier":"native_free","day_of_week":258,"max_capacity":"abc","booked_count":-4},
      {"id":10,"tier":"gold","day_of_week":-1},{"id":11,"tier":5,"day_of_week":"3"}
    ],
    "bookings":[{"is_mine":true,"slot_id":7},{"is_mine":1,"slot_id":9},{"is_mine":true,"slot_id":"10"}]})"));
  // The count arrives as text and the limit as a number; both must come out as integers.
  server.on("GET", "/api/bookings/check-permission", Reply::json(200, R"({"can_book":true,"is_sunday":true,
    "is_in_window":true,"booking_window_label":"周日 20:00-22:00","week_booking_count":"2","weekly_booking_limit":5})"));

  auto week = booking::week(app);
  ASSERT_TRUE(week.ok()) << week.error();
  // The active week is asked without the bearer even though an account is connected; the login
  // goes out from the slots request on.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{
                "GET /api/bookings/active-week", "GET /api/bookings/slots?week_start=2026-12-14 Bearer tok",
                "GET /api/bookings/check-permission Bearer tok", "GET /api/wallet Bearer tok"}));
  // " Starter " is trimmed, lowercased and mapped to beginner, whose fee is 30.0 although the slot
  // says price 1. An unknown tier ("gold") or a non-text one (5) becomes null with the community
  // label. Slot 7 alone is mine: slot 9 has is_mine 1 instead of true, and slot 10 is named by the
  // text "10".
  EXPECT_EQ(
      serialize(week.value()),
      R"({"weekStart":"2026-12-14","slots":[)"
      R"({"id":7,"dayOfWeek":3,"startTime":"09:30","endTime":"10:15","title":"周三场","tier":"beginner",)"
      R"("tierLabel":"引导开口场","feeCny":30.0,"capacity":12,"booked":12,"mine":true},)"
      R"({"id":9,"dayOfWeek":2,"startTime":"","endTime":"","title":"","tier":"native_free",)"
      R"("tierLabel":"免费外教带玩","feeCny":null,"capacity":0,"booked":-4,"mine":false},)"
      R"({"id":10,"dayOfWeek":1,"startTime":"","endTime":"","title":"","tier":null,)"
      R"("tierLabel":"社区联机","feeCny":null,"capacity":0,"booked":0,"mine":false},)"
      R"({"id":11,"dayOfWeek":1,"startTime":"","endTime":"","title":"","tier":null,)"
      R"("tierLabel":"社区联机","feeCny":null,"capacity":0,"booked":0,"mine":false}],)"
      R"("permission":{"canBook":true,"windowOpen":true,"windowLabel":"周日 20:00-22:00","weekCount":2,"weekLimit":5},)"
      R"("balanceCny":88.5})");
}

TEST_F(BookingWeekTest, NotConnectedAsksOnlyForThePublicWeek) {
  auto week = booking::week(app);
  ASSERT_TRUE(week.ok()) << week.error();
  EXPECT_EQ(calls(), (std::vector<std::string>{"GET /api/bookings/active-week",
                                               "GET /api/bookings/slots?week_start=2026-12-14"}));
  EXPECT_FALSE(week->permission);
  EXPECT_FALSE(week->balance_cny);
  // A slot with nothing but an id is still kept, which shows the default of each field.
  EXPECT_EQ(
      serialize(week->slots[0]),
      R"({"id":7,"dayOfWeek":1,"startTime":"","endTime":"","title":"","tier":null,"tierLabel":"社区联机",)"
      R"("feeCny":null,"capacity":0,"booked":0,"mine":false})");
}

TEST_F(BookingWeekTest, NoCurrentWeek) {
  // Empty text, a number, a missing key and a body that is not an object must all end in the same
  // message.
  for (const char* body : {R"({"week_start":""})", R"({"week_start":20261214})", R"({})", "[]"}) {
    // Requests add up across iterations, so they are cleared to let the count of 1 below speak for
    // this body alone.
    server.clear_requests();
    server.on("GET", "/api/bookings/active-week", Reply::json(200, body));
    auto week = booking::week(app);
    ASSERT_FALSE(week.ok());
    EXPECT_EQ(week.error(), "约课平台没有返回当前周。");
    EXPECT_EQ(server.requests().size(), 1u) << body;
  }
  // A failed request is reported with the service's own error text, not with the message for a
  // missing week.
  server.on("GET", "/api/bookings/active-week", Reply::json(503, R"({"error":"维护中"})"));
  EXPECT_EQ(booking::week(app).error(), "维护中");
}

TEST_F(BookingWeekTest, RefusedLoginIsForgottenAndTheSlotsAskedAgainAnonymously) {
  connect_as("stale");
  // The reply depends on the header: the same route refuses the bearer and serves the anonymous
  // retry.
  server.on("GET", "/api/bookings/slots", [](const RecordedRequest& r) {
    if (r.header("authorization")) return Reply::json(401, "{}");
    return Reply::json(200, R"({"slots":[{"id":7}]})");
  });
  auto week = booking::week(app);
  ASSERT_TRUE(week.ok()) << week.error();
  // Once the login is refused, permission and wallet are not asked, since no bearer is left to
  // send.
  EXPECT_EQ(calls(), (std::vector<std::string>{"GET /api/bookings/active-week",
                                               "GET /api/bookings/slots?week_start=2026-12-14 Bearer stale",
                                               "GET /api/bookings/slots?week_start=2026-12-14"}));
  EXPECT_EQ(week->slots.size(), 1u);
  EXPECT_FALSE(week->permission);
  EXPECT_FALSE(week->balance_cny);
  // The login must be gone both from the loaded state and from the secret store, or the stale
  // token would be sent again.
  EXPECT_FALSE(booking().load());
  EXPECT_FALSE(store->contains(kService, "booking-token"));
}

TEST_F(BookingWeekTest, AnonymousSlotsRefusedTwiceGiveTheAuthText) {
  server.on("GET", "/api/bookings/slots", Reply::json(401, "{}"));
  auto week = booking::week(app);
  ASSERT_FALSE(week.ok());
  EXPECT_EQ(week.error(), "BOOKING_AUTH:约课账户登录已过期，请重新连接。");
  // The retry happens even when the first request had no bearer, so a 401 costs two identical
  // requests before the error is given.
  EXPECT_EQ(calls(), (std::vector<std::string>{"GET /api/bookings/active-week",
                                               "GET /api/bookings/slots?week_start=2026-12-14",
                                               "GET /api/bookings/slots?week_start=2026-12-14"}));
}

TEST_F(BookingWeekTest, PermissionAndWalletFailuresGiveNull) {
  connect_as("tok");
  server.on("GET", "/api/bookings/check-permission", Reply::json(500, R"({"error":"x"})"));
  server.on("GET", "/api/wallet", Reply::json(500, "{}"));
  auto week = booking::week(app);
  ASSERT_TRUE(week.ok()) << week.error();
  EXPECT_FALSE(week->permission);
  EXPECT_FALSE(week->balance_cny);
  EXPECT_EQ(server.count("/api/wallet"), 1u) << "the wallet is asked whatever the permission gave";

  struct Case {
    const char* permission;
    bool window_open;
    std::int64_t count, limit;
  };
  // The window is open when both flags are the boolean true; the text "true" does not count. A
  // missing limit gives 3, "5" gives 5 and "nan" gives 0. A count of 1e300 is clamped to
  // INT64_MAX. A body of null still yields a record made of defaults, unlike the 500 above, which
  // yields none.
  const Case cases[] = {
      {R"({"is_sunday":true,"is_in_window":false})", false, 0, 3},
      {R"({"is_sunday":"true","is_in_window":true,"weekly_booking_limit":"5"})", false, 0, 5},
      {R"({"is_sunday":true,"is_in_window":true,"week_booking_count":1e300,"weekly_booking_limit":"nan"})",
       true, INT64_MAX, 0},
      {"null", false, 0, 3},
  };
  for (const auto& c : cases) {
    server.on("GET", "/api/bookings/check-permission", Reply::json(200, c.permission));
    auto w = booking::week(app);
    ASSERT_TRUE(w.ok() && w->permission) << c.permission;
    EXPECT_EQ(w->permission->window_open, c.window_open) << c.permission;
    EXPECT_EQ(w->permission->week_count, c.count) << c.permission;
    EXPECT_EQ(w->permission->week_limit, c.limit) << c.permission;
    // None of the four bodies has can_book, and its absence means no.
    EXPECT_FALSE(w->permission->can_book);
  }

  // Balances: the record writes yuan as a number, and a non-finite one as null.
  struct Balance {
    const char* wallet;
    const char* written;
  };
  // Numeric text is accepted, but the leading space in " 5" makes it unreadable. The sum counts
  // only inside the summary object, so the last two bodies give null.
  const Balance balances[] = {{R"({"summary":{"stored_balance_sum_cny":120}})", "120.0"},
                              {R"({"summary":{"stored_balance_sum_cny":"0.1"}})", "0.1"},
                              {R"({"summary":{"stored_balance_sum_cny":"inf"}})", "null"},
                              {R"({"summary":{"stored_balance_sum_cny":" 5"}})", "null"},
                              {R"({"summary":"5"})", "null"},
                              {R"({"stored_balance_sum_cny":5})", "null"}};
  for (const auto& b : balances) {
    server.on("GET", "/api/wallet", Reply::json(200, b.wallet));
    auto w = booking::week(app);
    ASSERT_TRUE(w.ok());
    std::string text = serialize(w.value());
    // The balance is the record's last key, so matching the end of the text with its closing brace
    // checks the exact written form.
    EXPECT_TRUE(text.ends_with(std::string("\"balanceCny\":") + b.written + "}"))
        << b.wallet << " -> " << text;
  }
}

TEST_F(BookingWeekTest, ARepeatedKeyCountsAtItsFirstOccurrence) {
  connect_as("tok");
  // Keeping the last occurrence instead would leave just slot 9. The first title is the number 5,
  // which gives an empty title: the reader does not move on to "second" when the first value has
  // the wrong type. Capacity is 4, from the text "4", not 9.
  server.on("GET", "/api/bookings/slots", Reply::json(200, R"({
    "slots":[{"id":7,"id":8,"title":5,"title":"second","max_capacity":"4","max_capacity":9}],
    "slots":[{"id":9}],
    "bookings":[{"is_mine":true,"is_mine":false,"slot_id":7}]})"));
  server.on("GET", "/api/bookings/check-permission",
            Reply::json(200, R"({"can_book":true,"can_book":false})"));
  auto week = booking::week(app);
  ASSERT_TRUE(week.ok()) << week.error();
  EXPECT_EQ(
      serialize(week->slots),
      R"([{"id":7,"dayOfWeek":1,"startTime":"","endTime":"","title":"","tier":null,"tierLabel":"社区联机",)"
      R"("feeCny":null,"capacity":4,"booked":0,"mine":true}])");
  ASSERT_TRUE(week->permission);
  EXPECT_TRUE(week->permission->can_book);

  // The same rule holds for the error text of a failed reply.
  server.on("GET", "/api/bookings/active-week", Reply::json(503, R"({"error":"维护中","error":"x"})"));
  EXPECT_EQ(booking::week(app).error(), "维护中");
}

TEST_F(BookingWeekTest, WeekStartIsEscapedInTheSlotsPath) {
  // Left raw, the & would start a second parameter and the # would cut off the rest as a fragment;
  // escaped, the whole text stays the value of week_start.
  server.on("GET", "/api/bookings/active-week", Reply::json(200, R"({"week_start":"2026-12-14&admin=1#x"})"));
  ASSERT_TRUE(booking::week(app).ok());
  // Index 1 is the slots request, which follows the active-week request.
  EXPECT_EQ(server.requests()[1].target, "/api/bookings/slots?week_start=2026-12-14%26admin%3D1%23x");
}

}  // namespace
}  // namespace ovix::test
