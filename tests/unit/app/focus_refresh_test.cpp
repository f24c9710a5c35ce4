// The window focus refresh: the live channel's wake, one refresh at a time, diagnostics pushed
// only when they changed, and the heartbeat and announcements when signed in.
#include <gtest/gtest.h>

#include <fstream>

#include "account_fixture.hpp"
#include "app/commands.hpp"
#include "app/focus.hpp"
#include "core/diagnostics.hpp"
#include "live/wake.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

using test::Reply;
using namespace std::chrono_literals;

class FocusTest : public test::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    (void)channel->wake().take();
    service.on(
        "GET", "/api/app/announcements",
        Reply::json(
            200,
            R"({"ok":true,"announcements":[{"id":5,"title":"t","body":"b","format":"html","level":"critical","updatedAt":"u"}]})"));
  }
  // One focus gain, then waits for its refresh to end.
  void focus() {
    on_focus(app);
    for (int i = 0; i < 1000 && app.state().focus_busy.load(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(app.state().focus_busy.load());
  }
  std::size_t pushed(const std::string& name) { return shell.payloads(name).size(); }
  std::vector<test::RecordedRequest> heartbeats() { return service.requests("/api/app/report"); }
  void install_game() {
    std::filesystem::path game = tmp.path() / "root" / "Applications" / "Minecraft Education.app";
    std::filesystem::create_directories(game);
    tools.write_answer("mdfind", game.string() + "\n");
    game_path = game.string();
  }
  std::string game_path;
};

TEST_F(FocusTest, SignedOutPushesDiagnosticsOnlyWhenTheyChanged) {
  focus();
  EXPECT_TRUE(channel->wake().take());
  auto first = shell.payloads("push-diagnostics");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], write(to_json(build_diagnostics(app))));
  EXPECT_EQ(pushed("push-announcements"), 0u);
  EXPECT_TRUE(heartbeats().empty());
  EXPECT_EQ(service.count("/api/app/announcements"), 0u);

  // Nothing changed: the next focus only wakes the live channel.
  focus();
  EXPECT_TRUE(channel->wake().take());
  EXPECT_EQ(pushed("push-diagnostics"), 1u);

  // The page asked for the diagnostics after the game was installed: the stored copy is equal,
  // so a following focus pushes nothing.
  install_game();
  (void)commands::get_diagnostics(app);
  focus();
  EXPECT_EQ(pushed("push-diagnostics"), 1u);
}

TEST_F(FocusTest, SignedInSendsTheHeartbeatFromTheNewDiagnosticsThenPushesAnnouncements) {
  session->save_session("tok-1", "kid@school.cn");
  focus();
  ASSERT_EQ(heartbeats().size(), 1u);
  EXPECT_NE(heartbeats()[0].body.find(R"("gameInstalled":false)"), std::string::npos);
  EXPECT_EQ(heartbeats()[0].header("authorization"), "Bearer tok-1");
  auto lists = shell.payloads("push-announcements");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(
      lists[0],
      R"([{"id":5,"title":"t","body":"b","format":"html","level":"critical","updatedAt":"u","read":false}])");
  auto fetched = service.requests("/api/app/announcements");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].header("x-ovix-device"), test::kDevice);
  // The heartbeat went out before the fetch.
  auto all = service.requests();
  EXPECT_EQ(all[0].path, "/api/app/report");

  // The game installed between two focus gains: pushed, and the heartbeat already says so.
  install_game();
  focus();
  auto diagnostics = shell.payloads("push-diagnostics");
  ASSERT_EQ(diagnostics.size(), 2u);
  auto record = json::parse(diagnostics[1]).value();
  EXPECT_EQ(json::write(*record.find("gameInstalled")), "true");
  EXPECT_EQ(record.find("gamePath")->as_string(), game_path);
  ASSERT_EQ(heartbeats().size(), 2u);
  EXPECT_NE(heartbeats()[1].body.find(R"("gameInstalled":true)"), std::string::npos);

  // The announcement service unreachable: the list the page shows is emptied.
  service.on("GET", "/api/app/announcements", Reply::dropped());
  focus();
  lists = shell.payloads("push-announcements");
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[2], "[]");
  EXPECT_EQ(pushed("push-diagnostics"), 2u);
}

TEST_F(FocusTest, FocusGainsDuringARefreshOnlyWakeTheLiveChannel) {
  session->save_session("tok-1", "kid@school.cn");
  service.on("GET", "/api/app/announcements", Reply::json(200, R"({"ok":true})").after(300ms));
  on_focus(app);
  EXPECT_TRUE(channel->wake().take());
  on_focus(app);  // the booking-site window, say: same refresh rules
  EXPECT_TRUE(channel->wake().take());
  EXPECT_TRUE(app.state().focus_busy.load());
  for (int i = 0; i < 1000 && app.state().focus_busy.load(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(service.count("/api/app/announcements"), 1u);
  EXPECT_EQ(heartbeats().size(), 1u);
  EXPECT_EQ(pushed("push-diagnostics"), 1u);
  EXPECT_EQ(pushed("push-announcements"), 1u);

  // The next focus after it ended starts a new refresh.
  focus();
  EXPECT_EQ(service.count("/api/app/announcements"), 2u);
}

TEST_F(FocusTest, BeforeSetUpNothingHappens) {
  auto bare = std::make_shared<AppContext>();
  bare->shell = &shell;
  on_focus(AppHandle(bare));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(channel->wake().take());
  EXPECT_TRUE(shell.events().empty());
}

TEST(DiagnosticsChange, EachOfTheSixFields) {
  Diagnostics base{false, std::nullopt, "https://a", "/data", "mock", false};
  EXPECT_TRUE(diagnostics_changed(std::nullopt, base));
  EXPECT_FALSE(diagnostics_changed(base, base));
  auto with = [&](auto change) {
    Diagnostics d = base;
    change(d);
    return diagnostics_changed(base, d);
  };
  EXPECT_TRUE(with([](Diagnostics& d) { d.game_installed = true; }));
  EXPECT_TRUE(with([](Diagnostics& d) { d.game_path = ""; }));
  EXPECT_TRUE(with([](Diagnostics& d) { d.api_base = "https://a "; }));
  EXPECT_TRUE(with([](Diagnostics& d) { d.user_data_path = "/Data"; }));
  EXPECT_TRUE(with([](Diagnostics& d) { d.adapter_id = "halvo-netext-v1"; }));
  EXPECT_TRUE(with([](Diagnostics& d) { d.real_optimization = true; }));
}

}  // namespace
}  // namespace ovix
