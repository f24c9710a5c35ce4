#include <gtest/gtest.h>

#include <thread>

#include "support/fake_tools.hpp"
#include "system/system.hpp"

namespace ovix::system {
namespace {

TEST(SystemRun, MissingToolFailsWithTheStartErrorText) {
  test::FakeTools tools;
  ToolResult r = run(tools.table().mdfind, {"kMDItemCFBundleIdentifier == 'x'"});
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.stdout_text, "");
  EXPECT_EQ(r.stderr_text, "No such file or directory");
}

TEST(SystemRun, OutputsAreLossyTextAndNeverTrimmed) {
  test::FakeTools tools;
  struct Case {
    std::string out, err;
    int code;
    std::string want_out, want_err;
    bool success;
  };
  const Case cases[] = {
      {"  /Applications/Game.app \n", "", 0, "  /Applications/Game.app \n", "", true},
      {"a\xff\xfe"
       "b",
       "\xe4\xb8", 0,
       "a\xef\xbf\xbd\xef\xbf\xbd"
       "b",
       "\xef\xbf\xbd", true},
      {"partial", "no such domain\n", 1, "partial", "no such domain\n", false},
  };
  for (const auto& c : cases) {
    std::string tool = tools.write_answer("defaults", c.out, c.code, c.err).string();
    ToolResult r = run(tool, {"read", "x"});
    EXPECT_EQ(r.success, c.success) << c.out;
    EXPECT_EQ(r.stdout_text, c.want_out);
    EXPECT_EQ(r.stderr_text, c.want_err);
  }
}

TEST(SystemRun, ArgumentsReachTheToolOneByOne) {
  test::FakeTools tools;
  std::string open = tools.write("open", "exit 0").string();
  const std::vector<std::string> args = {"-b", "com.example.game", "--args", "a b;rm -rf /", ""};
  EXPECT_TRUE(run(open, args).success);
  ASSERT_EQ(tools.calls("open").size(), 1u);
  EXPECT_EQ(tools.calls("open")[0], args);
}

TEST(SystemRun, ToolTableDefaultsToMacPathsAndFakesPointIntoTheirFolder) {
  ToolPaths defaults;
  EXPECT_EQ(defaults.open, "/usr/bin/open");
  EXPECT_EQ(defaults.ioreg, "/usr/sbin/ioreg");
  EXPECT_EQ(defaults.sw_vers, "/usr/bin/sw_vers");
  EXPECT_EQ(defaults.mdfind, "/usr/bin/mdfind");
  test::FakeTools fake;
  EXPECT_EQ(fake.table().mdfind, fake.path("mdfind").string());
}

TEST(SystemSpawnDetached, StartsWithoutWaitingAndReportsStartFailure) {
  test::FakeTools tools;
  std::string open = tools.write("open", "exit 0").string();
  ASSERT_TRUE(spawn_detached(open, {"https://example.invalid/pay"}).ok());
  for (int i = 0; i < 500 && tools.calls("open").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(tools.calls("open").size(), 1u);
  EXPECT_EQ(tools.calls("open")[0], std::vector<std::string>{"https://example.invalid/pay"});
  auto missing = spawn_detached(tools.table().hdiutil, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace ovix::system
