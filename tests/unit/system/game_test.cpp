// Game search and launch against fake mdfind/defaults/open and bundles in temporary folders.
#include "system/game.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/fake_tools.hpp"

namespace ovix {
namespace {

namespace fs = std::filesystem;

const char* kGameId = "com.microsoft.minecraft-edu";
// Launch results are compared whole, so this text has to match the launcher's message character
// for character.
const std::string kNotFound = "未在这台电脑上检测到《我的世界教育版》。请先安装教育版，再回到这里启动。";

// Each test gets its own temporary folders and fake tools. A tool that a test never writes cannot
// start, which the search treats like a failed one.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bundles answer their identifier from a file beside Info.plist's place: <bundle>/id.
    tools_.write("defaults",
                 "case \"$2\" in */Contents/Info.plist) b=\"${2%/Contents/Info.plist}\";; *) exit 1;; esac\n"
                 "[ -f \"$b/id\" ] || { echo 'does not exist' >&2; exit 1; }\ncat \"$b/id\"\n");
  }
  // The identifier is written with leading spaces and a newline, so a bundle matches only if the
  // search trims what defaults prints.
  fs::path bundle(const fs::path& folder, const std::string& name, const std::string& id) {
    fs::path b = folder / name;
    fs::create_directories(b / "Contents");
    std::ofstream(b / "id") << "  " << id << "\n";
    return b;
  }
  fs::path home_apps() { return tmp_.path() / "home" / "Applications"; }
  fs::path root_apps() { return tmp_.path() / "root" / "Applications"; }
  // Both search roots lie in the temporary folder, so games installed on the machine running the
  // tests cannot affect the result.
  system::GameSearch search() const {
    return {tools_.table(), (tmp_.path() / "root").string(), (tmp_.path() / "home").string()};
  }

  test::TempDir tmp_;
  test::FakeTools tools_;
};

TEST_F(GameTest, SpotlightAnswerIsUsedWhenItsFirstPathExists) {
  fs::path game = bundle(root_apps(), "Minecraft Education.app", kGameId);
  // The blank line, the padding and the carriage return must all be dropped before the first path
  // is tested for existence.
  tools_.write_answer("mdfind", "\n  " + game.string() + "  \r\n/elsewhere/Other.app\n");
  EXPECT_EQ(system::find_game_path(search()), game.string());
  ASSERT_EQ(tools_.calls("mdfind").size(), 1u);
  EXPECT_EQ(tools_.calls("mdfind")[0],
            std::vector<std::string>{"kMDItemCFBundleIdentifier == 'com.microsoft.minecraft-edu'"});
  // A Spotlight path that exists is accepted without asking defaults for its identifier.
  EXPECT_TRUE(tools_.calls("defaults").empty());
}

TEST_F(GameTest, StaleSpotlightPathFallsBackToTheScanOfTheUsersFolder) {
  fs::path game = bundle(home_apps(), "MCEdu.app", kGameId);
  // Only the first line counts: the valid second line is never tried.
  tools_.write_answer("mdfind", "/gone/Minecraft.app\n" + game.string() + "\n");
  EXPECT_EQ(system::find_game_path(search()), game.string());
}

TEST_F(GameTest, ScanConfirmsByIdentifierAndSuffixIsCaseSensitive) {
  // mdfind missing: a tool that cannot start counts as failed.
  bundle(root_apps(), "Minecraft Education.APP", kGameId);
  // The name fits but the identifier is another product's, so this bundle is asked about and then
  // rejected.
  bundle(root_apps(), "Minecraft.app", "com.mojang.minecraft");
  // The identifier is right, but the name rules the bundle out before defaults is run.
  bundle(root_apps(), "Notes.app", kGameId);
  EXPECT_EQ(system::find_game_path(search()), std::nullopt);
  // Only Minecraft.app passed both name tests and was asked about.
  auto calls = tools_.calls("defaults");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{
                          "read", (root_apps() / "Minecraft.app").string() + "/Contents/Info.plist",
                          "CFBundleIdentifier"}));

  // The scan also reaches the Utilities subfolder, and unlike the suffix, the name is matched in
  // any letter case.
  fs::path util = bundle(root_apps() / "Utilities", "mcedu-beta.app", kGameId);
  EXPECT_EQ(system::find_game_path(search()), util.string());
}

TEST_F(GameTest, FailingSpotlightAndMissingDefaultsFindNothing) {
  // Name and identifier are both right, yet without defaults the identifier cannot be confirmed,
  // and the name alone is not enough.
  bundle(home_apps(), "MCEdu.app", kGameId);
  tools_.write_answer("mdfind", "", 1);
  fs::remove(tools_.path("defaults"));
  EXPECT_EQ(system::find_game_path(search()), std::nullopt);
}

TEST_F(GameTest, LaunchByIdentifier) {
  // No bundle is created: when open accepts the identifier, the launch succeeds without a path
  // being found.
  tools_.write_answer("open", "", 0);
  EXPECT_EQ(system::launch_game(search()), (LaunchResult{true, std::nullopt}));
  EXPECT_EQ(tools_.calls("open")[0], (std::vector<std::string>{"-b", kGameId}));
}

TEST_F(GameTest, LaunchFallbackPaths) {
  struct Case {
    const char* name;
    bool installed;
    std::string open_path_stderr;
    int open_path_code;
    LaunchResult expected;
  };
  const Case cases[] = {
      {"not installed", false, "", 1, {false, kNotFound}},
      {"path opens", true, "", 0, {true, std::nullopt}},
      {"empty stderr",
       true,
       " \n",
       1,
       {false, "找到了教育版但启动失败：系统未返回原因。请尝试手动打开一次。"}},
      {"stderr trimmed",
       true,
       "  LSOpenURLsWithRole() failed\n",
       1,
       {false, "找到了教育版但启动失败：LSOpenURLsWithRole() failed。请尝试手动打开一次。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A bundle left by an earlier case would make a "not installed" case find the game.
    fs::remove_all(home_apps());
    if (c.installed) bundle(home_apps(), "MCEdu.app", kGameId);
    // The text goes through a file so that its quotes, parentheses or newlines need no shell
    // escaping in the script.
    std::ofstream(tmp_.path() / "path-stderr") << c.open_path_stderr;
    // Opening by identifier fails at once, which forces the fallback to the found path. Only that
    // second call prints the stderr text and exits with the case's code: " \n" with code 1 trims
    // to nothing, so the message says the system gave no reason.
    tools_.write("open", "[ \"$1\" = -b ] && exit 1\ncat '" + (tmp_.path() / "path-stderr").string() +
                             "' >&2\nexit " + std::to_string(c.open_path_code));
    EXPECT_EQ(system::launch_game(search()), c.expected);
  }
}

}  // namespace
}  // namespace ovix
