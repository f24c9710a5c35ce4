/*
 * Writes filled records to JSON and reads them back through the shared `round_trip` helper, where
 * an empty result stands for no difference. This shows that writing and reading agree with each
 * other; the exact key text is compared in the writer tests. The constants at the top are reused
 * inside larger records, so nested records and lists are covered too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/round_trip.hpp"
#include "types/records.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

// Every member away from its initial value: a member its table skips or reads into another one
// comes back different.
const AccountInfo kAccount{"a@b.cn", "138****0000", "2027-01-01", "VIP"};
// Brace initialization goes by position, so a member added or moved in a record has to be matched
// in these lists.
const NetworkSample kSample{"t0", 42u, 1.5, 3u, "h:443", 8u, 7u};
const RewardItem kReward{7, "贴纸", 100, 5, "gift"};
// Two rewards, one with a category and one without, take a present and an absent optional through
// the same list.
const PointsInfo kPoints{12, 10.5, 1.5, true, 2, true, 3, 40, {kReward, {8, "徽章", 200, 0, std::nullopt}}};
const BookingSlot kSlot{5, 3, "09:00", "10:00", "外教带玩", "native", "外教", 39.5, 6, 2, true};

using test::round_trip;

TEST(RecordTables, EveryRecordReadsBackWhatItWrites) {
  EXPECT_EQ(round_trip(AppInfo{"2.0.2", "darwin", "x86_64", "dev"}), "");
  EXPECT_EQ(round_trip(kAccount), "");
  EXPECT_EQ(round_trip(SessionState{true, kAccount, "https://x"}), "");
  EXPECT_EQ(round_trip(LoginOutcome{true, "r", kAccount}), "");
  EXPECT_EQ(round_trip(kSample), "");
  EXPECT_EQ(round_trip(OptimizeStatus{OptimizeState::error, "s", "t", "id", "m", kSample, true, "mock"}), "");
  EXPECT_EQ(round_trip(LaunchResult{true, "r"}), "");
  EXPECT_EQ(round_trip(Diagnostics{true, "/g", "https://x", "/u", "mock", true}), "");
  EXPECT_EQ(round_trip(AnnouncementItem{-3, "t", "b", "markdown", "warn", "2026-12-01", true}), "");
  EXPECT_EQ(round_trip(kReward), "");
  EXPECT_EQ(round_trip(kPoints), "");
  EXPECT_EQ(round_trip(CheckInResult{kPoints, 2.5, true}), "");
  // 18446744073709551615 is the largest unsigned 64-bit value; a detour through a signed integer
  // or a double would not bring it back intact.
  EXPECT_EQ(round_trip(DownloadState{"done", 18446744073709551615ull, 5, 1, 9u, "a", "/a", "e", 2u}), "");
  // The feature switches default to true, so false is the value that reveals a skipped key.
  EXPECT_EQ(round_trip(RemoteConfig{{false, false, false, false}, {true, "m"}, "d"}), "");
  EXPECT_EQ(round_trip(SessionEnded{"expired", "m"}), "");
  EXPECT_EQ(round_trip(RemoteMessage{9, "t", "b"}), "");
  EXPECT_EQ(round_trip(AppUpdateInfo{"2.1.0", "n", true}), "");
  EXPECT_EQ(round_trip(Progress{"installing", 3, 9u}), "");
  EXPECT_EQ(round_trip(BookingSession{true, "e"}), "");
  EXPECT_EQ(round_trip(kSlot), "");
  EXPECT_EQ(round_trip(BookingWeek{"w", {kSlot}, BookingPermission{true, true, "l", 1, 5}, 9.5}), "");
  EXPECT_EQ(round_trip(BookResult{true, "m", "T1", 59.9}), "");
  EXPECT_EQ(round_trip(PayStatus{"paid", true}), "");
  EXPECT_EQ(round_trip(MyBooking{11, "w", 2, "09:00", "10:00", "t", "tl", 1.5, "c", "u", "p"}), "");
  EXPECT_EQ(round_trip(CancelResult{true, "m", true, 59.0, 10.0, 49.0}), "");
  EXPECT_EQ(round_trip(BookRequest{5, "c", "ca", "p", "alipay"}), "");
  // Nones written as null read back as none.
  EXPECT_EQ(round_trip(OptimizeStatus{}), "");
  EXPECT_EQ(round_trip(BookingWeek{}), "");
}

// The two refusals differ: an unknown name is a string with an invalid value, while a number is
// already the wrong type.
TEST(RecordTables, OptimizeStateReadsOnlyItsNames) {
  EXPECT_EQ(json::decode<OptimizeState>(R"("probing")").value(), OptimizeState::probing);
  EXPECT_EQ(json::decode<OptimizeState>(R"("fast")").error(),
            R"(invalid value: string "fast", expected an optimize state)");
  EXPECT_EQ(json::decode<OptimizeState>("1").error(), "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace ovix
