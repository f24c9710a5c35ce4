// The download commands outside a transfer: reading, cancelling, revealing and opening.
#include "download/commands.hpp"

#include <unistd.h>

#include <algorithm>

#include "download_fixture.hpp"
#include "support/recording_desktop.hpp"
#include "support/scoped_env.hpp"
#include "types/records_json.hpp"

namespace ovix::test {
namespace {

const RecordingDesktop& desktop = recording_desktop();

constexpr const char* kFileGone = "安装包已不在原位置（可能被移动或删除），需要重新下载。";
constexpr const char* kNotAnInstaller = "该文件不是本应用可以打开的安装包（.dmg），已在 Finder 中显示。";

class Commands : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    desktop.clear();
  }
  // A finished download of `content` through the real transfer.
  void finish_download(const std::string& name = "game.dmg") {
    serve_link(host.url(), content.size(), name);
    ASSERT_EQ(run().status, "done");
    shell.clear();
  }
  Pushed last_pushed() {
    auto all = pushed();
    return all.empty() ? Pushed{} : all.back();
  }

  const std::string content = make_content(200000);
  DownloadHost host{content};
};

TEST_F(Commands, GetDownloadAnswersTheRecord) {
  auto answer = commands::get_download(app);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(serialize(*answer),
            R"({"status":"idle","receivedBytes":0,"totalBytes":0,"bytesPerSecond":0,"etaSeconds":null,)"
            R"("fileName":null,"filePath":null,"error":null,"resignCount":0})");
  finish_download();
  answer = commands::get_download(app);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, "done");
}

TEST_F(Commands, CancelWithoutTransferClearsThePartialFileButNeverTheInstaller) {
  serve_link(host.url(), content.size());
  host.push(HostFault::drop(5000));
  ASSERT_EQ(run().status, "error");
  ASSERT_TRUE(fs::exists(part_file()));
  ASSERT_TRUE(commands::cancel_download(app).ok());
  EXPECT_FALSE(fs::exists(part_file()));
  EXPECT_EQ(downloads().state(), DownloadState{});
  EXPECT_EQ(last_pushed().status, "idle");

  // The next start begins from zero, and a cancel once done leaves the installer alone.
  ASSERT_EQ(run().status, "done");
  EXPECT_FALSE(host.requests().back().range);
  ASSERT_TRUE(commands::cancel_download(app).ok());
  EXPECT_EQ(downloads().state(), DownloadState{});
  EXPECT_EQ(read(final_file()), content);
}

// The private temporary folder stands in for the data folder only when the shell names none: no
// command makes it beside a data folder that works.
TEST_F(Commands, TheFallbackFolderIsMadeOnlyWithoutADataFolder) {
  TempDir system_tmp;
  ScopedEnv tmpdir("TMPDIR", system_tmp.path().string());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(commands::cancel_download(app).ok());
    ASSERT_TRUE(commands::get_download(app).ok());
  }
  EXPECT_TRUE(fs::is_empty(system_tmp.path()));

  shell.set_app_data_dir(std::nullopt);
  ASSERT_TRUE(commands::cancel_download(app).ok());
  EXPECT_TRUE(fs::is_directory(system_tmp.path() / ("ovix-optimizer-" + std::to_string(::geteuid()))));
}

TEST_F(Commands, PauseOnlyActsWhileDownloading) {
  finish_download();
  ASSERT_TRUE(commands::pause_download(app).ok());
  EXPECT_EQ(downloads().state().status, "done");
  EXPECT_TRUE(shell.events().empty());
}

// The test's session bus has no file manager, so revealing opens the folder.
TEST_F(Commands, OpenAndRevealTheFinishedInstaller) {
  finish_download();
  const std::string path = final_file().string();
  ASSERT_TRUE(commands::open_download(app).ok());
  ASSERT_TRUE(commands::reveal_download(app).ok());
  auto calls = desktop.wait_opened(2);
  std::sort(calls.begin(), calls.end());  // both are started without waiting
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{dir().string()}, {path}}));
  EXPECT_TRUE(shell.events().empty());
  EXPECT_EQ(downloads().state().status, "done");
}

// Only a disk image is handed to the desktop, which mounts it; anything else the service names
// (a launcher, a script, an application) would run at once, so it is shown in its folder instead.
TEST_F(Commands, OnlyADiskImageIsOpened) {
  struct Case {
    const char* name;
    std::string body;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"game.dmg", content, true},
      {"Game.DMG", content, true},
      {"OVIX-installer.desktop", "[Desktop Entry]\nType=Application\nName=Installer\nExec=sh -c true\n",
       false},
      {"OVIX-installer.command", "#!/bin/sh\ntrue\n", false},
      {"game.dmg.app", content, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    desktop.clear();
    DownloadHost served{c.body};
    serve_link(served.url(), c.body.size(), c.name);
    ASSERT_EQ(run().status, "done");
    shell.clear();
    const fs::path file = dir() / c.name;
    ASSERT_TRUE(commands::open_download(app).ok());
    EXPECT_EQ(desktop.wait_opened(1),
              (std::vector<std::vector<std::string>>{{c.opened ? file.string() : dir().string()}}));
    auto s = downloads().state();
    EXPECT_EQ(s.status, "done");
    EXPECT_EQ(s.file_path, std::optional<std::string>(file.string()));
    EXPECT_EQ(s.error, c.opened ? std::nullopt : std::optional<std::string>(kNotAnInstaller));
    EXPECT_EQ(last_pushed().error, c.opened ? "" : kNotAnInstaller);
    EXPECT_EQ(read(file), c.body);
  }
}

TEST_F(Commands, AVanishedInstallerResetsTheRecord) {
  for (bool reveal : {false, true}) {
    SCOPED_TRACE(reveal ? "reveal" : "open");
    finish_download();
    fs::remove(final_file());
    ASSERT_TRUE((reveal ? commands::reveal_download(app) : commands::open_download(app)).ok());
    DownloadState expected;
    expected.error = kFileGone;
    EXPECT_EQ(downloads().state(), expected);
    EXPECT_EQ(last_pushed().error, kFileGone);
    EXPECT_EQ(last_pushed().status, "idle");
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(desktop.opened().empty());
}

TEST_F(Commands, OpenOutsideDoneDoesNothingRevealResets) {
  ASSERT_TRUE(commands::open_download(app).ok());
  EXPECT_TRUE(shell.events().empty());
  // No recorded file (idle, or still downloading): reveal reports it gone.
  ASSERT_TRUE(commands::reveal_download(app).ok());
  EXPECT_EQ(downloads().state().error, std::optional<std::string>(kFileGone));
  EXPECT_EQ(shell.events().size(), 1u);
}

TEST_F(Commands, StartDownloadRunsAsATask) {
  serve_link(host.url(), content.size());
  auto answer = commands::start_download(app);
  ASSERT_TRUE(answer.ok());
  // Wait for the emission too: the task must be past the shell before the test ends.
  ASSERT_TRUE(wait_state([&](const DownloadState&) { return last_pushed().status == "done"; }));
  EXPECT_EQ(read(final_file()), content);
}

}  // namespace
}  // namespace ovix::test
