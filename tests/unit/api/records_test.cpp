/*
 * Decodes literal service replies into the record types and checks which are accepted, what absent
 * fields become and how refusals are worded. A record may come as an object by key or as an array
 * by position, and nested records follow the same rules. The last test goes the other way and
 * writes filled records, then reads them back, to show that writing and reading agree on the
 * fields.
 */
#include "api/records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/json.hpp"
#include "support/round_trip.hpp"

namespace ovix {
namespace {

using namespace api;

// Turns both outcomes into text, so one comparison covers them. Tests that compare with the exact
// message pin the wording; those that only rule out "(accepted)" leave it open.
template <class T>
std::string refusal(const std::string& body) {
  auto r = json::decode<T>(body);
  return r ? std::string("(accepted)") : r.error();
}

TEST(ApiRecords, LoginAndMeReplies) {
  // The unknown key x and the blank after the object are ignored, and null in an optional field
  // reads as none.
  auto login = json::decode<LoginResp>(
      R"({"ok":true,"token":"t","account":{"account":"a","phoneMasked":"1","benefitNote":null},"error":null,"x":{}} )");
  ASSERT_TRUE(login) << login.error();
  EXPECT_TRUE(login->ok);
  EXPECT_EQ(login->token, "t");
  ASSERT_TRUE(login->account);
  EXPECT_EQ(login->account->account, "a");
  EXPECT_FALSE(login->account->benefit_note);
  EXPECT_FALSE(login->error);

  // The positions are ok, token, account and error, so a null holds the place of a value left out
  // in the middle.
  auto by_position = json::decode<LoginResp>(R"([false,null,null,"号码不匹配"])");
  ASSERT_TRUE(by_position) << by_position.error();
  EXPECT_EQ(by_position->error, "号码不匹配");

  EXPECT_EQ(refusal<LoginResp>(R"({"token":"t"})"), "missing field `ok`");
  EXPECT_EQ(refusal<LoginResp>(R"({"ok":true,"token":5})"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(refusal<LoginResp>(R"({"ok":true,"account":{"account":"a"}})"), "missing field `phoneMasked`");
  // By position, a missing trailing position is a missing key.
  EXPECT_EQ(refusal<MeResp>(R"([true])"), "(accepted)");
  EXPECT_EQ(refusal<MeResp>(R"([])"), "invalid length 0, expected struct MeResp with 2 elements");
  EXPECT_EQ(refusal<LoginResp>(R"([])"), "invalid length 0, expected struct LoginResp with 4 elements");
  EXPECT_NE(refusal<MeResp>(R"([true,null,1])"), "(accepted)");
  EXPECT_EQ(refusal<MeResp>(R"("ok")"), "invalid type: string \"ok\", expected struct MeResp");
  EXPECT_EQ(refusal<MeResp>(R"({"ok":true,"ok":false})"), "duplicate field `ok`");
  // Only white space may follow the value.
  EXPECT_NE(refusal<MeResp>(R"({"ok":true} x)"), "(accepted)");
}

TEST(ApiRecords, ClientConfigDefaultsAndNulls) {
  // No field is required. Absent ones take their initial values, which for the optimize and
  // installer features means on and for maintenance means off.
  auto empty = json::decode<ClientConfig>("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->adapter_id, "");
  EXPECT_TRUE(empty->probe_targets.empty());
  EXPECT_TRUE(empty->channel_config.is_null());
  EXPECT_EQ(empty->features, Features{});
  EXPECT_TRUE(empty->features.optimize && empty->features.installer);
  EXPECT_FALSE(empty->maintenance.enabled);
  EXPECT_FALSE(empty->sync_seconds);

  // Partly filled inner objects keep their defaults for the rest: booking is switched off while
  // checkin stays on, and maintenance is enabled with an empty message.
  auto full = json::decode<ClientConfig>(
      R"({"adapterId":"mock","probeTargets":[{"host":"h","port":443}],"benefitNote":"会员",
          "disclaimer":"d","channelConfig":{"gw":"1.2.3.4"},"features":{"booking":false},
          "maintenance":{"enabled":true},"syncSeconds":30})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->probe_targets.at(0).host, "h");
  EXPECT_EQ(full->probe_targets.at(0).port, 443);
  EXPECT_EQ(full->benefit_note, "会员");
  // The channel settings are kept as raw JSON, so their inner keys need no matching record.
  EXPECT_EQ(json::write(full->channel_config), R"({"gw":"1.2.3.4"})");
  EXPECT_FALSE(full->features.booking);
  EXPECT_TRUE(full->features.checkin);
  EXPECT_TRUE(full->maintenance.enabled);
  EXPECT_EQ(full->maintenance.message, "");
  EXPECT_EQ(full->sync_seconds, 30u);

  // Null only where the record allows it.
  EXPECT_TRUE(json::decode<ClientConfig>(R"({"benefitNote":null,"syncSeconds":null,"channelConfig":null})"));
  // A default covers an absent field but not a null one. Numbers must also fit their type: -1 and
  // 1.5 are no unsigned count, and 70000 is above the highest port, 65535. A probe target without
  // a port fails the whole config.
  for (const char* bad :
       {R"({"adapterId":null})", R"({"probeTargets":null})", R"({"disclaimer":null})", R"({"features":null})",
        R"({"maintenance":null})", R"({"syncSeconds":-1})", R"({"syncSeconds":1.5})",
        R"({"probeTargets":[{"host":"h"}]})", R"({"probeTargets":[{"host":"h","port":70000}]})"})
    EXPECT_NE(refusal<ClientConfig>(bad), "(accepted)") << bad;

  auto resp = json::decode<ConfigResp>(R"({"ok":true,"config":null})");
  ASSERT_TRUE(resp);
  EXPECT_FALSE(resp->config);
  EXPECT_EQ(refusal<ConfigResp>("[true]"), "(accepted)");
  EXPECT_EQ(refusal<ConfigResp>("[]"), "invalid length 0, expected struct ConfigResp with 2 elements");
}

TEST(ApiRecords, SyncCommandsAndRefusals) {
  // The first command has no payload and gets a JSON null; the second keeps its payload as raw
  // JSON.
  auto sync = json::decode<SyncResp>(R"({"commands":[{"id":7,"kind":"refresh"},{"id":8,"kind":"show_message",
                                          "payload":{"body":"hi"}}]})");
  ASSERT_TRUE(sync) << sync.error();
  EXPECT_FALSE(sync->config);
  ASSERT_EQ(sync->commands.size(), 2u);
  EXPECT_TRUE(sync->commands[0].payload.is_null());
  EXPECT_EQ(sync->commands[1].id, 8);
  EXPECT_EQ(json::write(sync->commands[1].payload), R"({"body":"hi"})");
  EXPECT_TRUE(json::decode<SyncResp>("{}")->commands.empty());

  // The command list may be absent but not null or an object. One bad command, such as an id
  // written as the text "7", refuses the whole reply.
  for (const char* bad :
       {R"({"commands":null})", R"({"commands":{}})", R"({"commands":[{"kind":"refresh"}]})",
        R"({"commands":[{"id":"7","kind":"refresh"}]})", R"({"commands":[{"id":7}]})"})
    EXPECT_NE(refusal<SyncResp>(bad), "(accepted)") << bad;

  // An empty code is kept as empty text, while a null error reads as none.
  auto err = json::decode<ErrResp>(R"({"code":"","error":null})");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, "");
  EXPECT_FALSE(err->error);
  EXPECT_EQ(refusal<ErrResp>(R"({"code":1})"), "invalid type: integer `1`, expected a string");
}

TEST(ApiRecords, InstallerAndAnnouncements) {
  // 18446744073709551615 is the largest unsigned 64-bit number, so it would be lost on the way
  // through a signed or floating-point value. expiresAt is signed and takes -1.
  auto inst = json::decode<InstallerResp>(
      R"({"ok":true,"installer":{"url":"https://cdn/x.pkg","expiresAt":-1,"ttlSeconds":600,"fileName":"x.pkg",
          "totalBytes":18446744073709551615,"displayName":"X"}})");
  ASSERT_TRUE(inst) << inst.error();
  EXPECT_EQ(inst->installer->total_bytes, 18446744073709551615ull);
  EXPECT_EQ(inst->installer->expires_at, -1);
  auto none = json::decode<InstallerResp>(R"({"ok":false,"error":"暂无安装包","installer":null})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->installer);
  EXPECT_EQ(refusal<InstallerResp>(R"({"ok":true,"installer":{"url":"u"}})"), "missing field `expiresAt`");
  // The same -1 is refused for totalBytes, which is unsigned.
  EXPECT_NE(
      refusal<InstallerResp>(
          R"({"ok":true,"installer":{"url":"u","expiresAt":1,"ttlSeconds":1,"fileName":"f","totalBytes":-1,"displayName":"d"}})"),
      "(accepted)");

  // One list may mix both forms: the first item is written by position, the second by key.
  auto ann = json::decode<AnnResp>(
      R"({"ok":true,"announcements":[[1,"t","b","html","warn","2026-01-01"],
          {"id":2,"title":"t2","body":"b2","format":"markdown","level":"info","updatedAt":"u"}]})");
  ASSERT_TRUE(ann) << ann.error();
  ASSERT_EQ(ann->announcements.size(), 2u);
  EXPECT_EQ(ann->announcements[0].format, "html");
  EXPECT_EQ(ann->announcements[1].updated_at, "u");
  EXPECT_TRUE(json::decode<AnnResp>(R"({"ok":true})")->announcements.empty());
  EXPECT_NE(refusal<AnnResp>(R"({"ok":true,"announcements":null})"), "(accepted)");
  // All six fields are required here, so the message gives the length found, 2, against the 6
  // expected.
  EXPECT_EQ(refusal<AnnResp>(R"({"ok":true,"announcements":[[1,"t"]]})"),
            "invalid length 2, expected struct ServerAnnouncement with 6 elements");
}

TEST(ApiRecords, DataEnvelope) {
  auto no_data = json::decode<DataResp<PointsInfo>>(R"({"ok":false,"data":null,"error":"请先登录"})");
  ASSERT_TRUE(no_data) << no_data.error();
  EXPECT_FALSE(no_data->data);
  EXPECT_EQ(no_data->error, "请先登录");
  // The trailing error position is left out, which is fine for an optional field.
  EXPECT_EQ(json::decode<DataResp<PointsInfo>>("[true,null]").ok(), true);
  // The message names the envelope without the type it carries.
  EXPECT_EQ(json::decode<DataResp<PointsInfo>>("[]").error(),
            "invalid length 0, expected struct DataResp with 3 elements");
  // A data object that is present must be complete; ok being true does not excuse the missing
  // fields.
  EXPECT_FALSE(json::decode<DataResp<PointsInfo>>(R"({"ok":true,"data":{"totalPoints":1}})"));
}

// Every member away from its initial value, so that a member its table skips or reads into another
// one comes back different.
TEST(ApiRecords, EveryReplyReadsBackWhatItWrites) {
  using test::round_trip;
  // Filled with distinct texts, so two members that were swapped would not compare equal.
  const AccountInfo account{"a@b.cn", "138****0000", "2027-01-01", "VIP"};
  const ClientConfig config{"mock",
                            {ProbeTarget{"h", 443, "l"}},
                            "会员",
                            "d",
                            json::parse(R"({"gw":"1.2.3.4"})").value(),
                            {false, true, false, true},
                            {true, "m"},
                            30u};
  const RemoteCommand command{7, "show_message", json::parse(R"({"body":"hi"})").value()};
  // round_trip() gives an empty text when the record comes back equal, so a failing line prints
  // what it reported instead.
  EXPECT_EQ(round_trip(LoginResp{true, "t", account, "e"}), "");
  EXPECT_EQ(round_trip(MeResp{true, account}), "");
  EXPECT_EQ(round_trip(config), "");
  EXPECT_EQ(round_trip(ConfigResp{true, config}), "");
  EXPECT_EQ(round_trip(command), "");
  // The second command has a null payload, which must come back as null and not turn into an empty
  // object.
  EXPECT_EQ(round_trip(SyncResp{config, {command, RemoteCommand{8, "refresh", {}}}}), "");
  EXPECT_EQ(round_trip(ErrResp{"c", "e"}), "");
  // A negative time and the largest 64-bit size check that writing keeps both extremes exact.
  const InstallerLink link{"https://cdn/x.pkg", -1, 600, "x.pkg", 18446744073709551615ull, "X"};
  EXPECT_EQ(round_trip(link), "");
  EXPECT_EQ(round_trip(InstallerResp{true, "e", link}), "");
  const ServerAnnouncement announcement{-3, "t", "b", "markdown", "warn", "2026-12-01"};
  EXPECT_EQ(round_trip(announcement), "");
  EXPECT_EQ(round_trip(AnnResp{true, {announcement}}), "");
  EXPECT_EQ(round_trip(DataResp<PointsInfo>{true, PointsInfo{12, 10.5, 1.5, true, 2, true, 3, 40, {}}, "e"}),
            "");
  EXPECT_EQ(round_trip(DataResp<CheckInResult>{true, CheckInResult{{}, 2.5, true}, "e"}), "");
  // Nones written as null read back as none.
  EXPECT_EQ(round_trip(LoginResp{}), "");
  EXPECT_EQ(round_trip(ClientConfig{}), "");
  EXPECT_EQ(round_trip(SyncResp{}), "");
  EXPECT_EQ(round_trip(DataResp<PointsInfo>{}), "");
}

}  // namespace
}  // namespace ovix
