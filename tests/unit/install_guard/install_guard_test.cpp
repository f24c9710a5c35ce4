// The install guard against a temporary root: /Applications, /Volumes and HOME inside it, and
// fake plutil, ditto, hdiutil and open.
#include "install_guard/install_guard.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "install_guard/texts.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tools.hpp"

namespace ovix::install_guard {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The identifier that env_for gives the guard and make_bundle writes by default, so a test bundle
// counts as ours unless another id is passed.
constexpr const char* kId = "app.ovix.optimizer.test";

// Creates the parent folders first, because an output stream opens no file in a folder that does
// not exist. An existing file is overwritten, and the temporary stream closes at the end of its
// statement, so the text is on disk when this returns.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A missing file reads as an empty string, so comparing the result with a marker such as "v1" also
// proves that the file exists.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Hidden staging or leftover names in a folder.
std::vector<std::string> hidden_entries(const fs::path& dir) {
  std::vector<std::string> names;
  // With an error code the iterator does not throw on a missing folder but starts at its end,
  // which gives an empty list. Only direct children are looked at.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
  return names;
}

// Gives each test its own temporary root and fake tools, so installs, removals and ejections never
// reach the real system folders. Tests build bundles with make_bundle, take a Guard from guard_in,
// then check the files left behind, the calls the tools recorded and what the fake shell was asked
// to do.
class InstallGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apps = tmp.path() / "Applications";
    volumes = tmp.path() / "Volumes";
    home = tmp.path() / "home";
    fs::create_directories(apps);
    fs::create_directories(volumes);
    fs::create_directories(home);
    // Our fake Info.plist holds the identifier as plain text; plutil prints it.
    tools.write("plutil", "[ -f \"$6\" ] || { echo 'no such file' >&2; exit 1; }\ncat \"$6\"\n");
    // Two options come first on the command line, which makes the source $3 and the destination
    // $4.
    tools.write("ditto", "cp -R \"$3\" \"$4\"\n");
    tools.write("open", "exit 0\n");
    shell.set_identifier(kId);
  }

  // A bundle with our (or another) identifier and a marker file.
  fs::path make_bundle(const fs::path& bundle, const std::string& id = kId,
                       const std::string& marker = "v1") {
    // The newline comes back through the fake plutil's cat, so the identifier has to match with a
    // line end after it.
    put(bundle / "Contents" / "Info.plist", id + "\n");
    put(bundle / "Contents" / "MacOS" / "ovix-optimizer", "#!/bin/sh\n");
    put(bundle / "Contents" / "Resources" / "marker", marker);
    return bundle;
  }

  // Without a home, env.home keeps its default and no folder can be recognised as the user's
  // Downloads or Desktop. The 10 ms retry delay keeps the tests with failing detaches short.
  Environment env_for(const fs::path& executable, bool with_home = true) {
    Environment env;
    env.executable = executable;
    env.identifier = kId;
    env.tools = tools.table();
    env.applications = apps;
    env.volumes = volumes;
    if (with_home) env.home = home.string();
    env.detach_retry = 10ms;
    return env;
  }
  // Only builds the path three levels below the bundle; nothing is created, so tests that work on
  // paths alone can use it without make_bundle.
  Guard guard_in(const fs::path& bundle, bool with_home = true) {
    return Guard(env_for(bundle / "Contents" / "MacOS" / "ovix-optimizer", with_home));
  }

  // hdiutil: "info" lists the given mount points; "detach" exits with `detach_code`.
  void hdiutil_lists(const std::vector<fs::path>& points, int detach_code = 0) {
    std::string info;
    // The trailing spaces and carriage return are deliberate: a mount point must come out without
    // them, or it would name a folder that does not exist.
    for (const auto& p : points) info += "/dev/disk4s1\tApple_HFS\t" + p.string() + "   \r\n";
    info += "================================================\nimage-path      : /tmp/x.dmg\n";
    put(tools.dir() / "hdiutil.info", info);
    // The listing exits with 0 whatever detach_code is, so a test can make detaching fail while
    // the mount points are still found.
    tools.write("hdiutil", "if [ \"$1\" = info ]; then cat '" + (tools.dir() / "hdiutil.info").string() +
                               "'; exit 0; fi\nexit " + std::to_string(detach_code) + "\n");
  }

  // Polls every 10 ms for up to 500 rounds, about five seconds. On a timeout it returns what was
  // recorded so far, so the caller's size check fails instead of the test hanging.
  std::vector<std::vector<std::string>> wait_for_calls(const std::string& tool, std::size_t n) {
    for (int i = 0; i < 500; ++i) {
      auto calls = tools.calls(tool);
      if (calls.size() >= n) return calls;
      std::this_thread::sleep_for(10ms);
    }
    return tools.calls(tool);
  }

  test::TempDir tmp;
  test::FakeTools tools;
  test::FakeShell shell;
  fs::path apps, volumes, home;
};

TEST_F(InstallGuardTest, BareExecutableIsLeftAlone) {
  hdiutil_lists({});
  Guard guard(env_for(tmp.path() / "bin" / "ovix-optimizer"));
  EXPECT_FALSE(guard.bundle_path());
  EXPECT_FALSE(guard.running_from_applications());
  guard.ensure_installed(shell);
  // Leaves time for a late hdiutil call to be recorded; checking straight after the return could
  // miss one.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(shell.dialogs().empty());
  EXPECT_TRUE(tools.calls("hdiutil").empty());
  // A third ancestor that is not exactly ".app" is no bundle either.
  EXPECT_FALSE(Guard(env_for(tmp.path() / "X.APP" / "Contents" / "MacOS" / "x")).bundle_path());
  EXPECT_FALSE(Guard(env_for({})).bundle_path());
}

// The label follows whole path components at any depth: "Desktop/sub" still counts as Desktop,
// while "DownloadsOld" does not pass for Downloads. A bundle under the volumes root gets the copy
// text, the others the move text. The last case has no home, so even a Desktop path is elsewhere.
TEST_F(InstallGuardTest, OfferNamesWhereTheBundleIs) {
  struct Case {
    fs::path bundle;
    bool with_home;
    const char* label;
    const char* detail;
  } cases[] = {
      {home / "Downloads" / "OVIX Optimizer.app", true, texts::kLabelDownloads, texts::kDetailMove},
      {home / "Desktop" / "sub" / "OVIX Optimizer.app", true, texts::kLabelDesktop, texts::kDetailMove},
      {home / "Documents" / "OVIX Optimizer.app", true, texts::kLabelDocuments, texts::kDetailMove},
      {volumes / "OVIX Optimizer" / "OVIX Optimizer.app", true, texts::kLabelVolumes, texts::kDetailCopy},
      {home / "DownloadsOld" / "OVIX Optimizer.app", true, texts::kLabelElsewhere, texts::kDetailMove},
      {home / "Desktop" / "OVIX Optimizer.app", false, texts::kLabelElsewhere, texts::kDetailMove},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle.string());
    auto guard = guard_in(c.bundle, c.with_home);
    // None of these bundles exist on disk; the offer is worked out from the path alone.
    auto d = guard.offer(c.bundle);
    EXPECT_EQ(d.title, texts::kOfferTitle);
    EXPECT_EQ(
        d.message,
        std::string("当前正从「") + c.label +
            "」运行。\n\n装到「应用程序」文件夹后才能正常收到自动更新，也避免同一个应用在磁盘上存多份。\n\n" +
            c.detail);
    EXPECT_EQ(d.ok_label, texts::kInstallButton);
    EXPECT_EQ(d.cancel_label, texts::kDeclineButton);
  }
}

TEST_F(InstallGuardTest, ConsentFromDownloadsMovesAndOpensTheNewCopy) {
  auto bundle = make_bundle(home / "Downloads" / "OVIX Optimizer.app");
  auto guard = guard_in(bundle);
  shell.set_dialog_answer(true);
  guard.ensure_installed(shell);

  auto dest = apps / "OVIX Optimizer.app";
  // Exactly one dialog means the offer was shown and no failure warning followed it.
  ASSERT_EQ(shell.dialogs().size(), 1u);
  EXPECT_EQ(read(dest / "Contents" / "Resources" / "marker"), "v1");
  EXPECT_FALSE(fs::exists(bundle));  // moved, no copy left behind
  EXPECT_TRUE(tools.calls("ditto").empty());
  // The destination is an argument of its own, so the space in the bundle's name needs no quoting.
  EXPECT_EQ(shell.relaunched_with(), (std::vector<std::string>{tools.path("open").string(), dest.string()}));
  EXPECT_EQ(shell.exit_code(), 0);
  EXPECT_TRUE(hidden_entries(apps).empty());
}

TEST_F(InstallGuardTest, ConsentFromADiskImageCopiesWithDitto) {
  auto bundle = make_bundle(volumes / "OVIX Optimizer" / "OVIX Optimizer.app");
  auto guard = guard_in(bundle);
  shell.set_dialog_answer(true);
  guard.ensure_installed(shell);

  auto dest = apps / "OVIX Optimizer.app";
  EXPECT_EQ(read(dest / "Contents" / "Resources" / "marker"), "v1");
  EXPECT_TRUE(fs::exists(bundle / "Contents" / "Info.plist"));  // the image is left as it was
  auto calls = tools.calls("ditto");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], "--noextattr");
  EXPECT_EQ(calls[0][1], "--norsrc");
  EXPECT_EQ(calls[0][2], bundle.string());
  EXPECT_EQ(shell.relaunched_with(), (std::vector<std::string>{tools.path("open").string(), dest.string()}));
  EXPECT_TRUE(hidden_entries(apps).empty());
}

TEST_F(InstallGuardTest, DeclineChangesNothing) {
  auto bundle = make_bundle(home / "Downloads" / "OVIX Optimizer.app");
  // Declining leaves both the relaunch command and the exit code unset, so the running copy simply
  // carries on.
  shell.set_dialog_answer(false);
  guard_in(bundle).ensure_installed(shell);
  EXPECT_TRUE(fs::exists(bundle));
  EXPECT_FALSE(fs::exists(apps / "OVIX Optimizer.app"));
  EXPECT_FALSE(shell.relaunched_with());
  EXPECT_FALSE(shell.exit_code());
}

TEST_F(InstallGuardTest, AnOlderCopyOfOursIsSwappedOut) {
  make_bundle(apps / "OVIX Optimizer.app", kId, "old");
  // This file tells a swap from a merge: had the new bundle been copied over the old one, it would
  // still be there.
  put(apps / "OVIX Optimizer.app" / "Contents" / "Resources" / "only-in-old", "x");
  auto bundle = make_bundle(home / "Downloads" / "OVIX Optimizer.app", kId, "new");
  auto installed = guard_in(bundle).install(bundle, Mode::move);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read(apps / "OVIX Optimizer.app" / "Contents" / "Resources" / "marker"), "new");
  EXPECT_FALSE(fs::exists(apps / "OVIX Optimizer.app" / "Contents" / "Resources" / "only-in-old"));
  EXPECT_TRUE(hidden_entries(apps).empty());
}

TEST_F(InstallGuardTest, FailedInstallsLeaveBothCopiesAndAreReported) {
  auto bundle = make_bundle(volumes / "Img" / "OVIX Optimizer.app", kId, "new");
  auto guard = guard_in(bundle);

  // A same-named application that is not ours is never replaced.
  make_bundle(apps / "OVIX Optimizer.app", "com.example.other", "other");
  auto foreign = guard.install(bundle, Mode::copy);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "「应用程序」文件夹里已有另一个同名应用（OVIX Optimizer.app），没有替换它。");
  EXPECT_EQ(read(apps / "OVIX Optimizer.app" / "Contents" / "Resources" / "marker"), "other");
  // Clears the foreign application away so that the next two installs get as far as ditto instead
  // of stopping at the name clash.
  fs::remove_all(apps / "OVIX Optimizer.app");

  // ditto fails: its standard error, trimmed.
  tools.write("ditto", "mkdir -p \"$4\"; echo '  disk full  ' >&2; exit 1\n");
  // The fake makes its destination folder before it exits with 1, so there is a partial copy to
  // clean up. Its "  disk full  " with a line end must arrive as "disk full".
  auto failed = guard.install(bundle, Mode::copy);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "复制失败：disk full");
  EXPECT_TRUE(hidden_entries(apps).empty());  // the partial copy is gone

  // ditto cannot be started.
  fs::remove(tools.path("ditto"));
  // The rest of this message comes from the failed start and may differ between systems, so only
  // its beginning is compared.
  auto missing = guard.install(bundle, Mode::copy);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("复制到「应用程序」失败：")) << missing.error();
  EXPECT_TRUE(fs::exists(bundle / "Contents" / "Info.plist"));

  // The warning dialog carries the text.
  shell.set_dialog_answer(true);
  // ditto is still missing, so the accepted offer fails with the same text as the direct install
  // above. dialogs[0] is the offer and dialogs[1] the warning.
  guard.ensure_installed(shell);
  auto dialogs = shell.dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1].title, texts::kFailTitle);
  EXPECT_EQ(dialogs[1].message, missing.error() + "\n\n你也可以手动把应用拖进「应用程序」文件夹。");
  EXPECT_TRUE(dialogs[1].cancel_label.empty());
  EXPECT_FALSE(shell.relaunched_with());
  EXPECT_FALSE(shell.exit_code());
}

TEST_F(InstallGuardTest, AnOldCopyThatCannotBeMovedAsideIsReported) {
  auto old = make_bundle(apps / "OVIX Optimizer.app", kId, "old");
  if (std::system(("chattr +i '" + old.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "chattr +i is not available here";
  auto bundle = make_bundle(home / "Downloads" / "OVIX Optimizer.app", kId, "new");
  // The result is kept and checked only after the immutable flag is cleared: a failing ASSERT
  // leaves the test at once, and the flagged folder could then not be deleted with the temporary
  // root.
  auto result = guard_in(bundle).install(bundle, Mode::move);
  (void)std::system(("chattr -i '" + old.string() + "'").c_str());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("无法替换已安装的旧版本（")) << result.error();
  EXPECT_TRUE(result.error().ends_with("）。请先退出它再试。")) << result.error();
  EXPECT_EQ(read(old / "Contents" / "Resources" / "marker"), "old");
  EXPECT_EQ(read(bundle / "Contents" / "Resources" / "marker"), "new");  // moved back
  EXPECT_TRUE(hidden_entries(apps).empty());
}

// The bundle under the canonical name is the stale one here, while the running copy sits in a
// subfolder under another name. When plutil fails, the identity is unknown and the bundle must
// stay.
TEST_F(InstallGuardTest, InsideApplicationsRemovesAStaleCopyOnlyWhenItIsOurs) {
  struct Case {
    const char* name;
    std::string canonical_id;
    bool plutil_works;
    bool removed;
  } cases[] = {
      {"ours", kId, true, true},
      {"another application", "com.example.other", true, false},
      {"plutil fails", kId, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hdiutil_lists({});
    auto canonical = make_bundle(apps / "OVIX Optimizer.app", c.canonical_id);
    auto running = make_bundle(apps / "Tools" / "OVIX Optimizer 2.app");
    if (!c.plutil_works) tools.write("plutil", "exit 1\n");
    auto guard = guard_in(running);
    EXPECT_TRUE(guard.running_from_applications());  // a subfolder counts
    guard.ensure_installed(shell);
    EXPECT_EQ(fs::exists(canonical), !c.removed);
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(shell.dialogs().empty());
    // Each case starts from an empty folder, so a bundle kept by one case cannot affect the next.
    fs::remove_all(apps);
    fs::create_directories(apps);
    // Puts a working plutil back after the failing case. Otherwise the check after the loop would
    // pass merely because no bundle could be identified.
    tools.write("plutil", "[ -f \"$6\" ] || exit 1\ncat \"$6\"\n");
  }
  // Running from the canonical path itself deletes nothing.
  hdiutil_lists({});
  auto canonical = make_bundle(apps / "OVIX Optimizer.app");
  guard_in(canonical).ensure_installed(shell);
  EXPECT_TRUE(fs::exists(canonical / "Contents" / "Info.plist"));
}

TEST_F(InstallGuardTest, InsideApplicationsEjectsImagesHoldingOurApp) {
  auto ours = volumes / "OVIX Optimizer 2.0.2";  // spaces: one argument
  auto other = volumes / "Other";
  auto empty = volumes / "Empty";
  make_bundle(ours / "OVIX Optimizer.app");
  make_bundle(other / "Other.app", "com.example.other");
  fs::create_directories(empty);
  // One entry for each outcome: a foreign application, ours, a volume without an application and a
  // mount point whose folder does not exist. The foreign one comes first, so skipping it must not
  // end the search.
  hdiutil_lists({other, ours, empty, volumes / "Gone"});

  guard_in(make_bundle(apps / "OVIX Optimizer.app")).ensure_installed(shell);
  auto calls = wait_for_calls("hdiutil", 2);
  // Two calls are the expected total, so the wait above would stop before noticing a third. The
  // pause and the second reading catch an unwanted detach of another volume.
  std::this_thread::sleep_for(100ms);
  calls = tools.calls("hdiutil");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"info"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"detach", "-quiet", ours.string()}));
}

TEST_F(InstallGuardTest, ADetachThatKeepsFailingIsTriedFourTimes) {
  auto first = volumes / "A";
  auto second = volumes / "B";
  make_bundle(first / "OVIX Optimizer.app");
  make_bundle(second / "OVIX Optimizer.app");
  hdiutil_lists({first, second}, 1);
  // Called directly, this has finished its retries on return, so the calls are read without
  // polling.
  guard_in(make_bundle(apps / "OVIX Optimizer.app")).eject_installer_images();
  auto calls = tools.calls("hdiutil");
  // One info call plus four detach attempts for each of two volumes: 1 + 2 × 4 = 9.
  ASSERT_EQ(calls.size(), 9u);
  // calls[0] is the listing, so the first volume takes 1 to 4 and the second 5 to 8. Giving up on
  // one volume does not keep the next from being tried.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(calls[i].back(), first.string());
  for (int i = 5; i <= 8; ++i) EXPECT_EQ(calls[i].back(), second.string());
}

TEST_F(InstallGuardTest, MountPointsRunToTheEndOfTheLine) {
  auto guard = guard_in(apps / "OVIX Optimizer.app");
  // Covers a name with a space inside, trailing blanks before a carriage return, a line without a
  // mount point, and a last line with no line end.
  std::string info = "x\t" + volumes.string() + "/My Disk  \r\nno mount here\n\t" + volumes.string() + "/B";
  EXPECT_EQ(guard.mount_points(info),
            (std::vector<std::string>{volumes.string() + "/My Disk", volumes.string() + "/B"}));
}

}  // namespace
}  // namespace ovix::install_guard
