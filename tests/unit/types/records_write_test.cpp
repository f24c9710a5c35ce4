/*
 * Serializes hand-built records and compares the text byte for byte, which fixes key names, key
 * order, number format and the use of null. Small builders supply the records that several cases
 * share, and tests change a copy when they need a variant. Further tests cover the state names,
 * the key-sorted form of a record and the equality operators.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "types/records.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

// The benefit note is left out so that cases using this account show an absent member written as
// null and not dropped.
AccountInfo account() {
  return {"a@b.cn", "138****0000", "2027-01-01", std::nullopt};
}

// `total_points` and `today_points` are whole numbers in floating-point members and must appear as
// 12.0 and 2.0, while the integer members stay plain, such as 3 and 40. The second reward has no
// category, so null is also checked inside a list.
PointsInfo points() {
  PointsInfo p;
  p.total_points = 12;
  p.available_points = 10.5;
  p.used_points = 1.5;
  p.checked_in_today = true;
  p.today_points = 2;
  p.is_weekend = false;
  p.streak_days = 3;
  p.check_in_count = 40;
  p.rewards = {{7, "贴纸", 100, 5, "gift"}, {8, "徽章", 200, 0, std::nullopt}};
  return p;
}

// The numbers fit together: 7 of 8 attempts succeeded, so 1 of 8 was lost, which is 12.5 percent.
// Jitter is absent and must be written as null.
NetworkSample sample() {
  return {"2026-12-16T08:00:00.000Z", 42u, 12.5, std::nullopt, "edu.example.cn:443", 8u, 7u};
}

// `got` is computed while the table is being built, so a row holds finished text and can come from
// any record type. `name` identifies the row when a comparison fails.
struct Case {
  const char* name;
  std::string got;
  const char* want;
};

// The expected strings depend on key order, so reordering a record's written keys fails here even
// though a JSON reader would see the same object.
TEST(RecordWriters, WriteEveryKeyInOrderWithNullForAbsent) {
  // Only the state and the adapter id are set; the remaining members show what an untouched status
  // writes, null for the optionals and false for `realOptimization`.
  OptimizeStatus stopping;
  stopping.state = OptimizeState::stopping;
  stopping.adapter_id = "mock";
  OptimizeStatus active{
      OptimizeState::active, "2026-12-16T08:00:00.000Z", std::nullopt, "s-1", "已加速", sample(), true,
      "halvo-netext-v1"};
  // JSON has no NaN, so the writer puts null in its place. Latency is reset in the same copy, and
  // the text then looks alike for both: a reader can't tell a NaN loss from an absent value.
  NetworkSample nan_loss = sample();
  nan_loss.loss_pct = std::numeric_limits<double>::quiet_NaN();
  nan_loss.latency_ms.reset();

  // The points are a nested member in C++ but their keys are written at the top level, ahead of
  // `awarded` and `already`. Clearing the rewards keeps the expected text short and shows an empty
  // list as `[]`.
  CheckInResult check_in{points(), 2, false};
  check_in.points.rewards.clear();

  // The first slot has every optional set and the second has neither tier nor fee, so both forms
  // are seen side by side. The fee 39 is floating point and comes out as 39.0, and the missing
  // balance becomes null.
  BookingWeek week{"2026-12-14",
                   {{5, 1, "09:00", "10:00", "外教带玩", "native", "外教带玩", 39, 6, 2, true},
                    {6, 7, "19:30", "20:30", "社区", std::nullopt, "社区联机", std::nullopt, 0, 0, false}},
                   BookingPermission{true, false, "", 1, 3},
                   std::nullopt};

  // Some rows are there for one property. The largest unsigned 64-bit count, 18446744073709551615,
  // must keep all its digits; quotes and line breaks inside strings must be escaped while Chinese
  // text stays as it is; and an empty optional is `null` where an empty vector is `[]`. The
  // expected texts are raw strings, so `\n` in them means a backslash and an `n`, not a line
  // break.
  const Case cases[] = {
      {"AppInfo", serialize(AppInfo{"2.0.2", "darwin", "x86_64", "0123abcd"}),
       R"({"version":"2.0.2","platform":"darwin","arch":"x86_64","deviceId":"0123abcd"})"},
      {"AccountInfo", serialize(account()),
       R"({"account":"a@b.cn","phoneMasked":"138****0000","entitlementUntil":"2027-01-01","benefitNote":null})"},
      {"SessionState signed out", serialize(SessionState{false, std::nullopt, "https://x"}),
       R"({"loggedIn":false,"account":null,"apiBase":"https://x"})"},
      {"SessionState signed in", serialize(SessionState{true, account(), "https://x"}),
       R"({"loggedIn":true,"account":{"account":"a@b.cn","phoneMasked":"138****0000",)"
       R"("entitlementUntil":"2027-01-01","benefitNote":null},"apiBase":"https://x"})"},
      {"LoginOutcome", serialize(LoginOutcome{false, "手机号不匹配", std::nullopt}),
       R"({"ok":false,"reason":"手机号不匹配","account":null})"},
      {"OptimizeStatus stopping", serialize(stopping),
       R"({"state":"stopping","since":null,"stoppedAt":null,"sessionId":null,"message":null,"sample":null,)"
       R"("realOptimization":false,"adapterId":"mock"})"},
      {"OptimizeStatus active", serialize(active),
       R"({"state":"active","since":"2026-12-16T08:00:00.000Z","stoppedAt":null,"sessionId":"s-1",)"
       R"("message":"已加速","sample":{"at":"2026-12-16T08:00:00.000Z","latencyMs":42,"lossPct":12.5,)"
       R"("jitterMs":null,"target":"edu.example.cn:443","attempts":8,"succeeded":7},)"
       R"("realOptimization":true,"adapterId":"halvo-netext-v1"})"},
      {"NetworkSample NaN loss", serialize(nan_loss),
       R"({"at":"2026-12-16T08:00:00.000Z","latencyMs":null,"lossPct":null,"jitterMs":null,)"
       R"("target":"edu.example.cn:443","attempts":8,"succeeded":7})"},
      {"LaunchResult", serialize(LaunchResult{true, std::nullopt}), R"({"ok":true,"reason":null})"},
      {"Diagnostics", serialize(Diagnostics{false, std::nullopt, "https://x", "/data", "mock", false}),
       R"({"gameInstalled":false,"gamePath":null,"apiBase":"https://x","userDataPath":"/data",)"
       R"("adapterId":"mock","realOptimization":false})"},
      {"AnnouncementItem",
       serialize(AnnouncementItem{-3, "标题", "**正文**\n", "markdown", "warn", "2026-12-01", true}),
       R"({"id":-3,"title":"标题","body":"**正文**\n","format":"markdown","level":"warn",)"
       R"("updatedAt":"2026-12-01","read":true})"},
      {"PointsInfo", serialize(points()),
       R"({"totalPoints":12.0,"availablePoints":10.5,"usedPoints":1.5,"checkedInToday":true,"todayPoints":2.0,)"
       R"("isWeekend":false,"streakDays":3,"checkInCount":40,"rewards":[{"id":7,"title":"贴纸",)"
       R"("pointsRequired":100,"stock":5,"category":"gift"},{"id":8,"title":"徽章","pointsRequired":200,)"
       R"("stock":0,"category":null}]})"},
      {"CheckInResult flat", serialize(check_in),
       R"({"totalPoints":12.0,"availablePoints":10.5,"usedPoints":1.5,"checkedInToday":true,"todayPoints":2.0,)"
       R"("isWeekend":false,"streakDays":3,"checkInCount":40,"rewards":[],"awarded":2.0,"already":false})"},
      {"DownloadState new", serialize(DownloadState{}),
       R"({"status":"idle","receivedBytes":0,"totalBytes":0,"bytesPerSecond":0,"etaSeconds":null,)"
       R"("fileName":null,"filePath":null,"error":null,"resignCount":0})"},
      {"DownloadState big",
       serialize(DownloadState{"downloading", 18446744073709551615ull, 5000000000ull, 1, 9u, "a.dmg",
                               "/d/a.dmg", std::nullopt, 2u}),
       R"({"status":"downloading","receivedBytes":18446744073709551615,"totalBytes":5000000000,)"
       R"("bytesPerSecond":1,"etaSeconds":9,"fileName":"a.dmg","filePath":"/d/a.dmg","error":null,"resignCount":2})"},
      {"RemoteConfig default", serialize(RemoteConfig{}),
       R"({"features":{"optimize":true,"booking":true,"checkin":true,"installer":true},)"
       R"("maintenance":{"enabled":false,"message":""},"disclaimer":null})"},
      {"SessionEnded", serialize(SessionEnded{"expired", "登录已过期"}),
       R"({"code":"expired","message":"登录已过期"})"},
      {"RemoteMessage", serialize(RemoteMessage{9, std::nullopt, "hi \"you\""}),
       R"({"id":9,"title":null,"body":"hi \"you\""})"},
      {"AppUpdateInfo", serialize(AppUpdateInfo{"2.1.0", std::nullopt, false}),
       R"({"version":"2.1.0","notes":null,"force":false})"},
      {"Progress installing", serialize(Progress{"installing", 0, std::nullopt}),
       R"({"phase":"installing","downloaded":0,"total":null})"},
      {"BookingSession", serialize(BookingSession{false, std::nullopt}),
       R"({"connected":false,"email":null})"},
      {"BookingWeek", serialize(week),
       R"({"weekStart":"2026-12-14","slots":[{"id":5,"dayOfWeek":1,"startTime":"09:00","endTime":"10:00",)"
       R"("title":"外教带玩","tier":"native","tierLabel":"外教带玩","feeCny":39.0,"capacity":6,"booked":2,)"
       R"("mine":true},{"id":6,"dayOfWeek":7,"startTime":"19:30","endTime":"20:30","title":"社区","tier":null,)"
       R"("tierLabel":"社区联机","feeCny":null,"capacity":0,"booked":0,"mine":false}],"permission":{"canBook":true,)"
       R"("windowOpen":false,"windowLabel":"","weekCount":1,"weekLimit":3},"balanceCny":null})"},
      {"BookResult", serialize(BookResult{false, "已打开支付页面，付款完成后回到这里", "T1", 59.9}),
       R"({"done":false,"message":"已打开支付页面，付款完成后回到这里","outTradeNo":"T1","amountCny":59.9})"},
      {"PayStatus", serialize(PayStatus{"", false}), R"({"status":"","paid":false})"},
      {"MyBooking",
       serialize(
           MyBooking{11, "2026-12-14", 2, "09:00", "10:00", "课", "1对1外教", std::nullopt, "小明", "", ""}),
       R"({"id":11,"weekStart":"2026-12-14","dayOfWeek":2,"startTime":"09:00","endTime":"10:00","title":"课",)"
       R"("tierLabel":"1对1外教","feeCny":null,"childName":"小明","meetingUrl":"","channelPassword":""})"},
      {"CancelResult", serialize(CancelResult{false, "将扣除", true, 59.0, 10.0, 49.0}),
       R"({"done":false,"message":"将扣除","needsConfirm":true,"originalFeeCny":59.0,"feeDeductionCny":10.0,)"
       R"("refundAmountCny":49.0})"},
      {"no account", serialize(std::optional<AccountInfo>()), "null"},
      {"announcement list", serialize(std::vector<AnnouncementItem>{}), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The names are part of the JSON format, so renaming an enumerator must not change them. The
// expected text includes the quotes because a state is written as a JSON string.
TEST(RecordWriters, OptimizeStateNames) {
  const std::pair<OptimizeState, const char*> names[] = {
      {OptimizeState::idle, "\"idle\""},         {OptimizeState::probing, "\"probing\""},
      {OptimizeState::starting, "\"starting\""}, {OptimizeState::active, "\"active\""},
      {OptimizeState::stopping, "\"stopping\""}, {OptimizeState::error, "\"error\""},
  };
  for (const auto& [state, text] : names) EXPECT_EQ(json::write(to_json(state)), text);
}

// Here the keys come in alphabetical order and not in the record's own, which starts with
// `gameInstalled`. `gameInstalled` precedes `gamePath` because `I` sorts before `P`. Sorting acts
// on the JSON value, so `to_json` has to run before it and `write` after it.
TEST(RecordWriters, ValueFormIsSortedForTheDiagnosticsUpload) {
  Diagnostics d{true, "/Applications/Game.app", "https://x", "/data", "mock", false};
  EXPECT_EQ(
      json::write(json::sorted(to_json(d))),
      R"({"adapterId":"mock","apiBase":"https://x","gameInstalled":true,"gamePath":"/Applications/Game.app",)"
      R"("realOptimization":false,"userDataPath":"/data"})");
}

TEST(RecordEquality, DiagnosticsAndRemoteConfigCompareEveryField) {
  Diagnostics a{true, "/g", "b", "u", "mock", false};
  Diagnostics b = a;
  EXPECT_EQ(a, b);
  // Resetting the optional makes it differ from a path that is set, with the other members still
  // equal.
  b.game_path.reset();
  EXPECT_NE(a, b);
  RemoteConfig x, y;
  EXPECT_EQ(x, y);
  // The default disclaimer is absent, and a disclaimer that is set differs from an absent one
  // whatever its text.
  y.disclaimer = "";
  EXPECT_NE(x, y);
  // Copying `x` back undoes the previous change, so the next comparison rests on one field.
  // Without it the disclaimer would still differ, and the check on the nested message would pass
  // even if equality ignored that message.
  y = x;
  y.maintenance.message = "m";
  EXPECT_NE(x, y);
  y = x;
  // This switch is on by default, so turning it off is a real change, two levels down in the
  // config.
  y.features.installer = false;
  EXPECT_NE(x, y);
}

}  // namespace
}  // namespace ovix
