// One sync: its request, the interval it sets, the session it may end, and the remote commands
// with their acknowledgements.
#include <gtest/gtest.h>

#include "app_update/commands.hpp"
#include "live_fixture.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

using test::Reply;
using namespace std::chrono_literals;
using Outcome = live::SyncOutcome;

// Drives live::sync_once and live::run_command against a fake service and checks what they leave
// behind. A test registers replies on the service, makes the call, then reads the recorded
// requests, the events pushed to the shell and the shared application state. Sync replies fall
// into three outcomes: a usable one sets the next interval and runs its commands, a refusal ends
// the session, and anything else leaves the interval as it was. Command results are seen in the
// acknowledgement requests, or directly in the returned Ack when a command is run without a sync.
class SyncTest : public test::LiveFixture {
 protected:
  Outcome sync_with(Reply reply) {
    // Registering the route again replaces its reply, which lets a test call this helper in a loop
    // with a new reply each time.
    service.on("POST", "/api/app/sync", std::move(reply));
    return live::sync_once(app, "tok-1");
  }
  // The acknowledgement bodies in arrival order.
  std::vector<std::string> acks() {
    std::vector<std::string> out;
    for (const auto& r : service.requests("/api/app/commands/result")) out.push_back(r.body);
    return out;
  }
  // The reply carries no config, so a usable one gives the default interval of 60.
  std::string commands(const std::string& list) { return R"({"commands":)" + list + "}"; }
};

TEST_F(SyncTest, PostsTheDeviceStateWithTheTokenAndDevice) {
  EXPECT_EQ(sync_with(Reply::json(200, "{}")), Outcome::interval(60));
  auto sent = service.requests("/api/app/sync");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  // The body is compared as text, so the sorted key order counts as well as the values.
  // OVIX_VERSION is a string literal that the preprocessor splices in between the two raw strings.
  EXPECT_EQ(sent[0].body,
            R"({"adapterId":"mock","appVersion":")" OVIX_VERSION
            R"(","arch":"x86_64","gameInstalled":false,"optimizing":false,"osVersion":"macOS 14.5"})");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].header("x-ovix-device"), test::kDevice);
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_TRUE(service.requests("/api/app/commands/result").empty());
}

// A missing or null syncSeconds gives 60, and a whole number is held between 15 and 600: 5 becomes
// 15, 120 stays, 601 becomes 600. The largest unsigned 64-bit number must also come out as 600 and
// not wrap. A negative or fractional value, a command without an id, or null in place of the
// command list makes the whole reply unusable.
TEST_F(SyncTest, IntervalOfEachReply) {
  struct Case {
    int status;
    const char* body;
    Outcome outcome;
  } cases[] = {
      {200, "{}", Outcome::interval(60)},
      {200, R"({"config":{}})", Outcome::interval(60)},
      {200, R"({"config":{"syncSeconds":null}})", Outcome::interval(60)},
      {200, R"({"config":{"syncSeconds":0}})", Outcome::interval(15)},
      {200, R"({"config":{"syncSeconds":5}})", Outcome::interval(15)},
      {200, R"({"config":{"syncSeconds":15}})", Outcome::interval(15)},
      {200, R"({"config":{"syncSeconds":120}})", Outcome::interval(120)},
      {200, R"({"config":{"syncSeconds":600}})", Outcome::interval(600)},
      {200, R"({"config":{"syncSeconds":601}})", Outcome::interval(600)},
      {200, R"({"config":{"syncSeconds":18446744073709551615}})", Outcome::interval(600)},
      {201, "[null, []]", Outcome::interval(60)},
      {200, R"({"config":{"syncSeconds":-1}})", Outcome::unchanged()},
      {200, R"({"config":{"syncSeconds":1.5}})", Outcome::unchanged()},
      {200, R"({"commands":null})", Outcome::unchanged()},
      {200, R"({"commands":[{"kind":"refresh"}]})", Outcome::unchanged()},
      {200, "not json", Outcome::unchanged()},
      {200, "", Outcome::unchanged()},
      {500, R"({"config":{"syncSeconds":30}})", Outcome::unchanged()},
      {302, "{}", Outcome::unchanged()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sync_with(Reply::json(c.status, c.body)), c.outcome) << c.status << " " << c.body;
  // A connection that breaks without a reply counts like an unusable reply, so the old interval
  // stays.
  EXPECT_EQ(sync_with(Reply::dropped()), Outcome::unchanged());
  // One of the cases held a command without an id. It must be neither run nor acknowledged, since
  // there is no id to answer to.
  EXPECT_TRUE(service.requests("/api/app/commands/result").empty());
}

TEST_F(SyncTest, UnusableReplyAppliesNothingAndRunsNothing) {
  // Seeds a value that differs from both the replies and an empty setting, so that overwriting and
  // clearing would both show.
  app.state().channel_config.set(json::parse(R"({"keep":1})").value());
  // The config here is well formed, but the null command list spoils the reply. It has to be read
  // completely before any part is applied, otherwise x would already be stored.
  EXPECT_EQ(sync_with(Reply::json(200, R"({"config":{"channelConfig":{"x":2}},"commands":null})")),
            Outcome::unchanged());
  // Config and command are both valid this time, and the status 500 alone keeps them from being
  // used.
  EXPECT_EQ(sync_with(Reply::json(
                500, R"({"config":{"channelConfig":{"x":2}},"commands":[{"id":1,"kind":"refresh"}]})")),
            Outcome::unchanged());
  EXPECT_EQ(json::write(app.state().channel_config.get()), R"({"keep":1})");
  EXPECT_TRUE(acks().empty());

  // A usable reply applies the configuration: channel settings and the page's record.
  EXPECT_EQ(sync_with(Reply::json(200, R"({"config":{"channelConfig":{"x":2},"disclaimer":"  免责  "}})")),
            Outcome::interval(60));
  // The new channel settings replace the old ones whole: "keep" is gone, not merged with "x".
  EXPECT_EQ(json::write(app.state().channel_config.get()), R"({"x":2})");
  auto configs = shell.payloads("remote-config");
  // Stops the test here if nothing was pushed, because back() on an empty vector is undefined.
  ASSERT_FALSE(configs.empty());
  // The page's record is filled up with defaults: all four features on and maintenance off with an
  // empty message. The channel settings are not part of it, and the spaces around the disclaimer
  // are kept.
  EXPECT_EQ(
      configs.back(),
      R"({"features":{"optimize":true,"booking":true,"checkin":true,"installer":true},"maintenance":{"enabled":false,"message":""},"disclaimer":"  免责  "})");
  // The same page record again pushes nothing, even with other channel settings.
  shell.clear_events();
  // Compared with the last reply, x and syncSeconds have changed, and neither is in the page's
  // record. The 20 lies within 15 to 600 and is taken as it is.
  EXPECT_EQ(sync_with(Reply::json(
                200, R"({"config":{"channelConfig":{"x":3},"disclaimer":"  免责  ","syncSeconds":20}})")),
            Outcome::interval(20));
  EXPECT_EQ(count_events("remote-config"), 0u);
}

// The code comes from the body if it can be read, otherwise from the status: 401 gives "expired"
// and 403 gives "blocked". A missing or null error gives the default text. An empty code is still
// a code and is passed on, while a repeated key makes the body unreadable, so that case ends with
// "expired" and the default text.
TEST_F(SyncTest, RefusalEndsTheSessionWithTheServiceTexts) {
  struct Case {
    int status;
    const char* body;
    const char* payload;
  } cases[] = {
      {401, R"({"code":"kicked","error":"账号已在别处登录"})",
       R"({"code":"kicked","message":"账号已在别处登录"})"},
      {401, "", R"({"code":"expired","message":"登录已失效，请重新登录。"})"},
      {403, "", R"({"code":"blocked","message":"登录已失效，请重新登录。"})"},
      {403, R"({"error":"已停用"})", R"({"code":"blocked","message":"已停用"})"},
      {401, R"({"code":"","error":null})", R"({"code":"","message":"登录已失效，请重新登录。"})"},
      {401, R"({"code":"a","code":"b"})", R"({"code":"expired","message":"登录已失效，请重新登录。"})"},
  };
  for (const auto& c : cases) {
    // The case before has signed out, so each one needs a new session with the same token that
    // sync_with sends.
    session->save_session("tok-1", "kid@school.cn");
    app.state().current_account.set(AccountInfo{"kid@school.cn", "1", std::nullopt, std::nullopt});
    // The counts below are exact, so events from earlier cases and from the setup must be gone.
    shell.clear_events();
    EXPECT_EQ(sync_with(Reply::json(c.status, c.body)), Outcome::ended()) << c.body;
    auto ended = shell.payloads("session-ended");
    ASSERT_EQ(ended.size(), 1u) << c.body;
    EXPECT_EQ(ended[0], c.payload);
    // Signed out: memory, store and account cleared; the optimizer's stop pushed its status.
    EXPECT_FALSE(session->memory_token());
    EXPECT_FALSE(session->current_token());
    EXPECT_FALSE(app.state().current_account.get());
    EXPECT_EQ(count_events("push-status"), 1u);
    // Ending the session must also leave a wake-up on the live channel.
    EXPECT_TRUE(channel->wake().take());
  }
  EXPECT_TRUE(acks().empty());
}

TEST_F(SyncTest, RefusalOfATokenNoLongerCurrentEndsNothing) {
  // The sync is sent with tok-1 while the store already holds tok-2, as after a new sign-in during
  // a running sync.
  session->save_session("tok-2", "other@school.cn");
  // The caller still learns that its token is finished, but the newer session must not be signed
  // out by the late answer.
  EXPECT_EQ(sync_with(Reply::json(401, R"({"code":"kicked","error":"x"})")), Outcome::ended());
  EXPECT_EQ(session->memory_token(), "tok-2");
  EXPECT_EQ(count_events("session-ended"), 0u);
  EXPECT_EQ(count_events("push-status"), 0u);

  // With no token in memory there is nothing that tok-1 could match, so this refusal must not
  // announce an end either.
  session->forget_in_memory();
  EXPECT_EQ(sync_with(Reply::json(403, "")), Outcome::ended());
  EXPECT_EQ(count_events("session-ended"), 0u);
}

TEST_F(SyncTest, CommandsRunInOrderEachAcknowledgedBeforeTheNext) {
  // The diagnostics command probes the network. Pointing it at the fake service's own port keeps
  // the probe on this machine and gives the report a known target.
  app.state().optimizer.set_targets(
      {{"127.0.0.1", static_cast<std::uint16_t>(service.port()), std::nullopt}});
  service.on(
      "GET", "/api/app/announcements",
      Reply::json(
          200,
          R"({"ok":true,"announcements":[{"id":3,"title":"t","body":"b","format":"html","level":"warn","updatedAt":"u"}]})"));
  // Ids 1, 2, 3, 7 and 8 succeed. Id 4 fails because kinds are case-sensitive, id 5 because its
  // body is empty once trimmed, and id 6 because it has no payload at all.
  std::string list = R"([
    {"id":1,"kind":"refresh"},
    {"id":2,"kind":"show_message","payload":{"title":"  ","body":"  请按时上课  "}},
    {"id":3,"kind":"upload_diagnostics","payload":null},
    {"id":4,"kind":"Refresh"},
    {"id":5,"kind":"show_message","payload":{"title":"通知","body":" \n "}},
    {"id":6,"kind":"show_message"},
    {"id":7,"kind":"stop_optimize"},
    {"id":8,"kind":"show_message","payload":{"title":" 通知 ","body":"x"}}
  ])";
  EXPECT_EQ(sync_with(Reply::json(200, commands(list))), Outcome::interval(60));

  auto sent = acks();
  // Eight commands give eight acknowledgements: a failed command is answered too and does not stop
  // those after it.
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[0], R"({"id":1,"message":"已刷新","ok":true})");
  EXPECT_EQ(sent[1], R"({"id":2,"message":"已显示给家长","ok":true})");
  // This one is parsed and checked by field, because its report holds measured values that differ
  // from run to run.
  auto report = json::parse(sent[2]).value();
  EXPECT_EQ(json::write(*report.find("id")), "3");
  EXPECT_EQ(json::write(*report.find("message")), R"("已上传诊断信息")");
  EXPECT_EQ(json::write(*report.find("ok")), "true");
  EXPECT_EQ(sent[3], R"({"id":4,"message":"这个版本不支持指令 Refresh，请先更新客户端","ok":false})");
  EXPECT_EQ(sent[4], R"({"id":5,"message":"消息内容为空","ok":false})");
  EXPECT_EQ(sent[5], R"({"id":6,"message":"消息内容为空","ok":false})");
  // Stopping while nothing runs is a success with its own text.
  EXPECT_EQ(sent[6], R"({"id":7,"message":"当前没有在优化","ok":true})");
  EXPECT_EQ(sent[7], R"({"id":8,"message":"已显示给家长","ok":true})");
  for (const auto& r : service.requests("/api/app/commands/result")) {
    EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(r.header("x-ovix-device"), test::kDevice);
  }

  // The report: sorted keys, fresh diagnostics, a probe of the loopback target.
  const json::Value& result = *report.find("result");
  // Collected in the order of the text, so the comparison checks the sorting too.
  std::vector<std::string> keys;
  for (const auto& [k, v] : result.as_object()) keys.push_back(k.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "arch", "diagnostics", "liveConnected", "optimize",
                                            "osVersion", "sample"}));
  EXPECT_EQ(json::write(*result.find("diagnostics")),
            json::write(json::sorted(to_json(Diagnostics{false, std::nullopt, service.base_url(),
                                                         (tmp.path() / "data").string(), "mock", false}))));
  EXPECT_EQ(
      json::write(*result.find("optimize")),
      R"({"adapterId":"mock","message":"尚未启动优化","realOptimization":false,"since":null,"state":"idle"})");
  EXPECT_EQ(json::write(*result.find("osVersion")), R"("macOS 14.5")");
  EXPECT_EQ(json::write(*result.find("liveConnected")), "true");
  EXPECT_EQ(result.find("sample")->find("target")->as_string(),
            "127.0.0.1:" + std::to_string(service.port()));

  // Events: the refresh's list, then the refresh, the two messages (blank title: null), and the
  // stop's status.
  std::vector<std::string> names;
  // The status pushes are left out here and counted on their own below.
  for (const auto& e : shell.events())
    if (e.name != "push-status") names.push_back(e.name);
  // The list is pushed before the refresh event. Only ids 2 and 8 give a message event, since 5
  // and 6 were refused.
  EXPECT_EQ(names, (std::vector<std::string>{"push-announcements", "remote-refresh", "remote-message",
                                             "remote-message"}));
  EXPECT_EQ(
      shell.payloads("push-announcements")[0],
      R"([{"id":3,"title":"t","body":"b","format":"html","level":"warn","updatedAt":"u","read":false}])");
  EXPECT_EQ(shell.payloads("remote-refresh")[0], "null");
  EXPECT_EQ(shell.payloads("remote-message")[0], R"({"id":2,"title":null,"body":"请按时上课"})");
  EXPECT_EQ(shell.payloads("remote-message")[1], R"({"id":8,"title":"通知","body":"x"})");
  // The window is brought to the front once for each message shown.
  EXPECT_EQ(shell.front_calls(), 2);
  EXPECT_EQ(count_events("push-status"), 1u);
}

TEST_F(SyncTest, NextCommandWaitsForTheAcknowledgementAndSurvivesItsFailure) {
  using Clock = std::chrono::steady_clock;
  // The service's handlers run outside the test's thread, so the shared list needs a lock.
  std::mutex mu;
  std::vector<std::pair<std::string, Clock::time_point>> seen;
  auto note = [&](const std::string& what) {
    std::lock_guard lock(mu);
    seen.emplace_back(what, Clock::now());
  };
  service.on("GET", "/api/app/announcements", [&](const test::RecordedRequest&) {
    note("fetch");
    return Reply::json(200, R"({"ok":true})");
  });
  service.on("POST", "/api/app/commands/result", [&](const test::RecordedRequest& r) {
    // Seven characters reach just past a one-digit id, as in {"id":1, and are enough to tell the
    // two acknowledgements apart.
    note("ack " + r.body.substr(0, 7));
    if (r.body.rfind(R"({"id":1)", 0) == 0) return Reply::dropped(200ms);  // the first is lost
    return Reply::json(200, "{}");
  });
  EXPECT_EQ(sync_with(Reply::json(200, commands(R"([{"id":1,"kind":"refresh"},{"id":2,"kind":"refresh"}])"))),
            Outcome::interval(60));
  std::lock_guard lock(mu);
  // Two fetches and two acknowledgements: the lost acknowledgement is not sent again, and it does
  // not keep the second command from running.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, "fetch");
  EXPECT_EQ(seen[1].first, R"(ack {"id":1)");
  EXPECT_EQ(seen[2].first, "fetch");
  EXPECT_EQ(seen[3].first, R"(ack {"id":2)");
  // The first acknowledgement is noted on arrival and its connection is dropped 200 ms later. A
  // second fetch before that would mean the next command had not waited.
  EXPECT_GE(seen[2].second - seen[1].second, 200ms);
}

TEST_F(SyncTest, CheckUpdateCommand) {
  // Calls the command directly, without a sync, so the result is the returned Ack and no
  // acknowledgement is posted. Events are cleared to count those of this run alone.
  auto run = [&](Reply reply) {
    service.on("GET", "/api/app/update/webview", std::move(reply));
    shell.clear_events();
    return live::run_command(app, "tok-1", api::RemoteCommand{9, "check_update", json::Value()});
  };
  std::string manifest =
      R"({"version":"9.9.9","url":")" + service.base_url() + R"(/pkg.tar.gz","signature":"c2ln"})";
  EXPECT_EQ(run(Reply::json(200, manifest)), (live::Ack{true, "发现新版本 9.9.9，已提示家长", std::nullopt}));
  // The event has no content: it tells the page to check, and the page gets the version from its
  // own check.
  EXPECT_EQ(shell.payloads("remote-update-check"), std::vector<std::string>{"null"});

  // Status 204 means there is no newer version, which is a success but gives the page nothing to
  // announce.
  EXPECT_EQ(run(Reply::json(204, "")), (live::Ack{true, "已是最新版本", std::nullopt}));
  EXPECT_EQ(count_events("remote-update-check"), 0u);

  // A failed check must say so with some text. The wording is left open here.
  live::Ack failed = run(Reply::json(500, "{}"));
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.message.empty());
  EXPECT_EQ(count_events("remote-update-check"), 0u);
}

// The manifest found by the remote command is kept for the page's next check and used up by it.
// The request count shows this: it stays at 1 after the first page check and rises to 2 after the
// second.
TEST_F(SyncTest, RemoteCheckUpdateAsksTheUpdateServiceOnce) {
  std::string manifest =
      R"({"version":"9.9.9","url":")" + service.base_url() + R"(/pkg.tar.gz","signature":"c2ln"})";
  service.on("GET", "/api/app/update/webview", Reply::json(200, manifest));
  EXPECT_TRUE(live::run_command(app, "tok-1", api::RemoteCommand{9, "check_update", json::Value()}).ok);
  ASSERT_EQ(count_events("remote-update-check"), 1u);
  // The page answers the announcement with its own check.
  auto page = commands::app_update_check(app);
  ASSERT_TRUE(page);
  // The page gets version, notes and force, with defaults for the two the manifest lacks. The url
  // and signature are not passed on to it.
  EXPECT_EQ(serialize(*page), R"({"version":"9.9.9","notes":null,"force":false})");
  EXPECT_EQ(service.requests("/api/app/update/webview").size(), 1u);
  // A check of the page's own asks again.
  ASSERT_TRUE(commands::app_update_check(app));
  EXPECT_EQ(service.requests("/api/app/update/webview").size(), 2u);
}

}  // namespace
}  // namespace ovix
