// The application's small commands about itself and its machine, and the two builders behind them.
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "app/commands.hpp"
#include "core/diagnostics.hpp"
#include "support/recording_desktop.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

// Calls the commands that describe the application and its machine, and compares their answers
// with exact JSON or field values. The tests steer the answers by rewriting the fake sw_vers and
// mdfind, changing ctx->settings or taking the data folder away between calls, so a command has to
// look again when called. Folders handed to the desktop land in a recorder reached through this
// one reference, which is cleared before its entries are counted.
const test::RecordingDesktop& desktop = test::recording_desktop();

class InfoTest : public test::AccountFixture {};

TEST_F(InfoTest, AppInfoCarriesTheDeviceIdentifier) {
  EXPECT_EQ(
      serialize(*commands::app_info(app)),
      std::string(R"({"version":")" OVIX_VERSION R"(","platform":"darwin","arch":"x86_64","deviceId":")") +
          test::kDevice + R"("})");
}

TEST_F(InfoTest, NativeZoomNeedsMacOs11OrLater) {
  // The number before the first dot decides: 10 is too old, 11 and 26 pass. Outer spaces and a
  // plus sign are tolerated, while "1x" is no number and 99999999999, too large for 32 bits,
  // counts as unsupported instead of wrapping round.
  struct Case {
    const char* out;
    bool supported;
  } cases[] = {
      {"10.15.7\n", false},    {"11.0.1\n", true}, {"14.5", true},  {"26.0\n", true}, {"11", true},
      {" +11.2 ", true},       {"", false},        {"word", false}, {"-11", false},   {"1x.0", false},
      {"99999999999.0", false}};
  for (const auto& c : cases) {
    tools.write_answer("sw_vers", c.out, 1);  // the exit status is not looked at
    EXPECT_EQ(serialize(*commands::native_zoom_supported(app)), c.supported ? "true" : "false") << c.out;
  }
  // With the tool gone altogether the answer is still a plain false, not an error.
  std::filesystem::remove(tools.path("sw_vers"));
  EXPECT_EQ(serialize(*commands::native_zoom_supported(app)), "false");
  EXPECT_EQ(tools.calls("sw_vers").front(), std::vector<std::string>{"-productVersion"});
}

TEST_F(InfoTest, DiagnosticsWithAndWithoutTheGame) {
  std::string base = service.base_url();
  std::string data = (tmp.path() / "data").string();
  EXPECT_EQ(serialize(*commands::get_diagnostics(app)),
            R"({"gameInstalled":false,"gamePath":null,"apiBase":")" + base + R"(","userDataPath":")" + data +
                R"(","adapterId":"mock","realOptimization":false})");
  EXPECT_EQ(device_facts(app), (report::DeviceFacts{"mock", false}));

  // The game is both present under the context's game_root and named by mdfind.
  auto game = tmp.path() / "root" / "Applications" / "Minecraft Education.app";
  std::filesystem::create_directories(game);
  tools.write_answer("mdfind", game.string() + "\n");
  // app holds this same context, so the change is seen without a new handle. The address is
  // reported with its spaces.
  ctx->settings.api_base = " https://x.example ";
  shell.set_app_data_dir(std::nullopt);
  Diagnostics d = build_diagnostics(app);
  EXPECT_TRUE(d.game_installed);
  EXPECT_EQ(d.game_path, game.string());
  EXPECT_EQ(d.api_base, " https://x.example ");
  // No data folder gives an empty string, whereas a game not found gives a null path.
  EXPECT_EQ(d.user_data_path, "");
  EXPECT_EQ(device_facts(app), (report::DeviceFacts{"mock", true}));
}

TEST_F(InfoTest, GetDiagnosticsKeepsACopy) {
  auto first = commands::get_diagnostics(app);
  auto second = commands::get_diagnostics(app);
  EXPECT_EQ(*first, *second);
  // The command stores what it answered, and the second call's result is what must be there.
  auto kept = app.state().last_diagnostics.get();
  ASSERT_TRUE(kept);
  EXPECT_EQ(serialize(*kept), serialize(*second));
}

TEST_F(InfoTest, OpenUserDataHandsTheFolderToTheDefaultHandler) {
  desktop.clear();
  auto folder = tmp.path() / "data";
  EXPECT_TRUE(commands::open_user_data(app).ok());
  EXPECT_EQ(desktop.wait_opened(1), std::vector<std::vector<std::string>>{{folder.string()}});

  // A folder deleted after start, and no folder at all: nothing opens, and no error either.
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(commands::open_user_data(app).ok());
  shell.set_app_data_dir(std::nullopt);
  EXPECT_TRUE(commands::open_user_data(app).ok());
  // Gives an opening started by mistake time to reach the recorder; the one entry still counted is
  // from the first call.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(desktop.opened().size(), 1u);
}

}  // namespace
}  // namespace ovix
