// The process runner at its API: how a tool is started, what comes back, how a run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/fake_tools.hpp"
#include "system/system.hpp"

namespace ovix::system {
namespace {

using namespace std::chrono_literals;
using End = ToolResult::End;

class SystemRun : public ::testing::Test {
 protected:
  test::FakeTools tools;
  std::string tool(std::string_view name, std::string_view body) { return tools.write(name, body).string(); }
};

TEST_F(SystemRun, MissingToolIsNotStartedWithTheStartErrorText) {
  ToolResult r = run(tools.table().mdfind, {"kMDItemCFBundleIdentifier == 'x'"});
  EXPECT_EQ(r.end, End::not_started);
  EXPECT_FALSE(r.success());
  EXPECT_EQ(r.stdout_text, "");
  EXPECT_EQ(r.stderr_text, "No such file or directory");
}

TEST_F(SystemRun, NulInsideAnArgumentRefusesTheRun) {
  std::string t = tool("t", "echo ran");
  ToolResult r = run(t, {std::string("ab\0cd", 5)});
  EXPECT_EQ(r.end, End::not_started);
  EXPECT_FALSE(r.stderr_text.empty());
  EXPECT_TRUE(tools.calls("t").empty());  // never truncated to "ab" and run
}

TEST_F(SystemRun, ArgumentsReachTheToolOneByOneAndStdinIsEmpty) {
  std::string t = tool("t", "cat; printf '%s|' \"$@\"");
  const std::vector<std::string> args = {"", "a b", "'q'", "$HOME", "*", "-R", "a b;rm -rf /"};
  ToolResult r = run(t, args);
  EXPECT_TRUE(r.success());
  EXPECT_EQ(r.stdout_text, "|a b|'q'|$HOME|*|-R|a b;rm -rf /|");
  ASSERT_EQ(tools.calls("t").size(), 1u);
  EXPECT_EQ(tools.calls("t")[0], args);
}

TEST_F(SystemRun, OutputsAreLossyTextAndNeverTrimmed) {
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
    std::string t = tools.write_answer("defaults", c.out, c.code, c.err).string();
    ToolResult r = run(t, {"read", "x"});
    EXPECT_EQ(r.success(), c.success) << c.out;
    EXPECT_EQ(r.stdout_text, c.want_out);
    EXPECT_EQ(r.stderr_text, c.want_err);
  }
}

TEST_F(SystemRun, LargeOutputOnBothPipesIsDrainedTogether) {
  // Two megabytes to stderr before any stdout: reading one pipe to its end first would deadlock.
  std::string t = tool("t",
                       "head -c 2000000 /dev/zero | tr '\\0' e >&2\n"
                       "head -c 3000000 /dev/zero | tr '\\0' o\n"
                       "head -c 1000 /dev/zero | tr '\\0' f >&2\n");
  ToolResult r = run(t, {}, {.time_limit = 60s, .cancel = {}});
  ASSERT_EQ(r.end, End::exited);
  EXPECT_EQ(r.stdout_text.size(), 3000000u);
  EXPECT_EQ(r.stderr_text.size(), 2001000u);
  EXPECT_EQ(r.stdout_text.find_first_not_of('o'), std::string::npos);
}

TEST_F(SystemRun, ExitCodesAndSignalsFromAThreadBlockingSignals) {
  // A child must not inherit the calling thread's blocked signals.
  struct Case {
    std::string body;
    End end;
    int code, signal;
  };
  const Case cases[] = {
      {"echo out; echo err >&2; exit 3", End::exited, 3, 0},
      {"exit 0", End::exited, 0, 0},
      {"kill -TERM $$; sleep 5", End::signalled, -1, 15},
  };
  for (const auto& c : cases) {
    std::string t = tool("t", c.body);
    ToolResult r;
    std::thread([&] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      r = run(t, {}, {.time_limit = 3s, .cancel = {}});
    }).join();
    EXPECT_EQ(r.end, c.end) << c.body;
    if (c.end == End::exited) {
      EXPECT_EQ(r.exit_code, c.code) << c.body;
    } else {
      EXPECT_EQ(r.signal, c.signal) << c.body;
    }
    EXPECT_EQ(r.success(), c.end == End::exited && c.code == 0) << c.body;
  }
  ToolResult r = run(tool("t", "echo out; echo err >&2; exit 3"), {});
  EXPECT_EQ(r.stdout_text, "out\n");
  EXPECT_EQ(r.stderr_text, "err\n");
}

// A process that is gone, or a zombie that only init may still reap (a grandchild we killed).
bool gone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (all.empty()) return true;
  auto end = all.rfind(')');
  return end != std::string::npos && all.compare(end, 4, ") Z ") == 0;
}

TEST_F(SystemRun, TimeLimitOrCancelKillsTheChildAndItsGroup) {
  const std::string pids = (tools.dir() / "pids").string();
  const std::string cases[] = {
      "echo before; exec sleep 30",
      "echo before; sleep 30 & echo $$ $! > '" + pids + "'; wait",  // a grandchild holding the pipes
      "exec >/dev/null 2>&1; sleep 30",                             // pipes closed early, child lives on
  };
  for (bool by_cancel : {false, true}) {
    for (const auto& body : cases) {
      SCOPED_TRACE(body + (by_cancel ? " (cancelled)" : " (time limit)"));
      std::filesystem::remove(pids);
      std::string t = tool("t", body);
      RunOptions options;
      runtime::CancelToken cancel;
      std::thread canceller;
      if (by_cancel) {
        options.cancel = cancel;
        canceller = std::thread([&] {
          std::this_thread::sleep_for(300ms);
          cancel.cancel();
        });
      } else {
        options.time_limit = 300ms;
      }
      auto start = std::chrono::steady_clock::now();
      // Qualified: the options type would also bring in the platform's run.
      ToolResult r = system::run(t, {}, options);
      auto took = std::chrono::steady_clock::now() - start;
      if (canceller.joinable()) canceller.join();
      EXPECT_EQ(r.end, by_cancel ? End::cancelled : End::timed_out);
      EXPECT_FALSE(r.success());
      EXPECT_LT(took, 2s);
      if (body.starts_with("echo")) {
        EXPECT_EQ(r.stdout_text, "before\n");
      }
      std::string child, grandchild;
      if (std::ifstream(pids) >> child >> grandchild) {
        EXPECT_TRUE(gone(child));  // reaped before the run answered
        // Killed with its group; it ends a moment later, outside our wait.
        for (int i = 0; i < 200 && !gone(grandchild); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(gone(grandchild));
      }
    }
  }
  // A quick child is not affected by a limit or a token that is never cancelled.
  EXPECT_TRUE(run(tool("t", "echo hi"), {}, {.time_limit = 20s, .cancel = {}}).success());
  EXPECT_TRUE(run(tool("t", "echo hi"), {}, {.time_limit = {}, .cancel = runtime::CancelToken()}).success());
}

TEST(SystemTools, ToolTableDefaultsToMacPathsAndFakesPointIntoTheirFolder) {
  ToolPaths defaults;
  EXPECT_EQ(defaults.open, "/usr/bin/open");
  EXPECT_EQ(defaults.ioreg, "/usr/sbin/ioreg");
  EXPECT_EQ(defaults.sw_vers, "/usr/bin/sw_vers");
  EXPECT_EQ(defaults.mdfind, "/usr/bin/mdfind");
  test::FakeTools fake;
  EXPECT_EQ(fake.table().mdfind, fake.path("mdfind").string());
}

TEST_F(SystemRun, DetachedChildStartsWithoutWaitingAndIsReaped) {
  std::filesystem::path pid_file = tools.dir() / "pid";
  std::string t = tool("open", "echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() +
                                   ".tmp' '" + pid_file.string() + "'");
  ASSERT_TRUE(spawn_detached(t, {"https://example.invalid/pay"}).ok());
  std::string pid;
  for (int i = 0; i < 500 && pid.empty(); ++i) {
    std::ifstream(pid_file) >> pid;
    if (pid.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(tools.calls("open").size(), 1u);
  EXPECT_EQ(tools.calls("open")[0], std::vector<std::string>{"https://example.invalid/pay"});
  // Once reaped the process entry disappears; a zombie would keep it.
  bool reaped = false;
  for (int i = 0; i < 500 && !reaped; ++i) {
    reaped = !std::filesystem::exists("/proc/" + pid);
    if (!reaped) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(reaped);

  auto missing = spawn_detached(tools.table().hdiutil, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// The descriptors in a listing of /proc/self/fd by `ls -l`, but the one ls reads it through.
std::vector<int> listed_descriptors(const std::string& listing) {
  std::vector<int> out;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    std::string target = line.substr(arrow + 4);
    if (target.starts_with("/proc/") && target.ends_with("/fd")) continue;
    out.push_back(std::stoi(line.substr(line.rfind(' ', arrow - 1) + 1)));
  }
  return out;
}

// Whatever the program holds without close-on-exec (a library's socket pair, a device it opened),
// a child gets its standard streams only: run's three, or the detached child's inherited ones.
TEST_F(SystemRun, AChildHoldsOnlyItsStandardStreams) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int device = ::open("/dev/urandom", O_RDONLY);
  ASSERT_GE(device, 0);

  ToolResult r = run(tool("t", "exec ls -l /proc/self/fd/"), {});
  ASSERT_TRUE(r.success()) << r.stderr_text;
  EXPECT_EQ(listed_descriptors(r.stdout_text), (std::vector<int>{0, 1, 2})) << r.stdout_text;

  const auto listing = tools.dir() / "listing";
  const std::string out = "'" + listing.string() + "'";
  ASSERT_TRUE(
      spawn_detached(tool("open", "ls -l /proc/self/fd/ > " + out + ".tmp; mv " + out + ".tmp " + out), {})
          .ok());
  std::string text;
  for (int i = 0; i < 500 && text.empty(); ++i) {
    std::ifstream in(listing);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (text.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(text.empty());
  for (int fd : listed_descriptors(text)) EXPECT_LE(fd, 2) << text;

  ::close(pair[0]);
  ::close(pair[1]);
  ::close(device);
}

}  // namespace
}  // namespace ovix::system
