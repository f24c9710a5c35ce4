/*
 * Runs small shell scripts as real child processes and checks what run() and spawn_detached()
 * report about them. Each script is written into the fixture's tool directory, started by its
 * path, and judged by its output, its recorded arguments or its entry under /proc. Together the
 * tests cover failed starts, argument passing, pipe draining, text repair, exit status, and the
 * killing and reaping of children. The process checks need Linux's /proc, and the timed ones rely
 * on limits well below the scripts' sleeps.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "support/fake_tools.hpp"

namespace ovix::process {
namespace {

using namespace std::chrono_literals;
using End = Output::End;

class Process : public ::testing::Test {
 protected:
  test::FakeTools tools;
  std::string tool(std::string_view name, std::string_view body) { return tools.write(name, body).string(); }
};

TEST_F(Process, MissingProgramIsNotStartedWithTheSystemText) {
  Output out = run((tools.dir() / "nowhere").string(), {"a"});
  EXPECT_EQ(out.end, End::not_started);
  EXPECT_FALSE(out.success());
  EXPECT_EQ(out.error, "No such file or directory");
  EXPECT_EQ(out.out, "");
}

TEST_F(Process, NulInsideAnArgumentRefusesTheRun) {
  std::string t = tool("t", "echo ran");
  // The explicit length keeps the NUL and what follows it; built from the literal alone, the
  // string would end at "ab".
  Output out = run(t, {std::string("ab\0cd", 5)});
  EXPECT_EQ(out.end, End::not_started);
  EXPECT_FALSE(out.error.empty());
  EXPECT_TRUE(tools.calls("t").empty());  // never truncated to "ab" and run
}

TEST_F(Process, ArgumentsPassVerbatimAndStdinIsEmpty) {
  // cat ends at once and adds nothing only if stdin is empty; an open stdin would hang the script.
  // printf repeats its format for each argument, so the leading "|" in the output is the empty
  // first argument.
  std::string t = tool("t", "cat; printf '%s|' \"$@\"");
  const std::vector<std::string> args = {"", "a b", "'q'", "$HOME", "*", "-R"};
  Output out = run(t, args);
  EXPECT_TRUE(out.success());
  EXPECT_EQ(out.out, "|a b|'q'|$HOME|*|-R|");
  ASSERT_EQ(tools.calls("t").size(), 1u);
  EXPECT_EQ(tools.calls("t")[0], args);
}

TEST_F(Process, LargeOutputOnBothPipesIsDrainedTogether) {
  // Two megabytes to stderr before any stdout: reading one pipe to its end first would deadlock.
  std::string t = tool("t",
                       "head -c 2000000 /dev/zero | tr '\\0' e >&2\n"
                       "head -c 3000000 /dev/zero | tr '\\0' o\n"
                       "head -c 1000 /dev/zero | tr '\\0' f >&2\n");
  Output out = run(t, {}, {.time_limit = 60s, .cancel = {}});
  ASSERT_EQ(out.end, End::exited);
  EXPECT_EQ(out.out.size(), 3000000u);
  EXPECT_EQ(out.err.size(), 2001000u);
  EXPECT_EQ(out.out.find_first_not_of('o'), std::string::npos);
}

TEST_F(Process, InvalidUtf8IsReplaced) {
  std::string t = tools.write_answer("t", "ok \xff\xfe end", 0, "e\xc3").string();
  Output out = run(t, {});
  EXPECT_TRUE(out.success());
  // Each stray byte becomes its own U+FFFD, so \xff\xfe gives two. The \xc3 in stderr starts a
  // sequence that never finishes and gives one.
  EXPECT_EQ(out.out, "ok \xef\xbf\xbd\xef\xbf\xbd end");
  EXPECT_EQ(out.err, "e\xef\xbf\xbd");
}

TEST_F(Process, ExitCodesAndSignalsFromAThreadBlockingSignals) {
  // A child must not inherit the calling thread's blocked signals.
  struct Case {
    std::string body;
    End end;
    int code, signal;
  };
  // With an inherited mask the TERM would stay pending, the script would go on to sleep 5, and the
  // 3 s limit would end it as timed_out instead of signalled. The -1 is a filler, as the code is
  // compared only for exited.
  const Case cases[] = {
      {"echo out; echo err >&2; exit 3", End::exited, 3, 0},
      {"exit 0", End::exited, 0, 0},
      {"kill -TERM $$; sleep 5", End::signalled, -1, 15},
  };
  for (const auto& c : cases) {
    std::string t = tool("t", c.body);
    Output out;
    // The signals are blocked in a short-lived thread, so the test's own thread keeps its mask.
    std::thread([&] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      out = run(t, {}, {.time_limit = 3s, .cancel = {}});
    }).join();
    EXPECT_EQ(out.end, c.end) << c.body;
    if (c.end == End::exited) {
      EXPECT_EQ(out.exit_code, c.code) << c.body;
    } else {
      EXPECT_EQ(out.signal, c.signal) << c.body;
    }
    EXPECT_EQ(out.success(), c.end == End::exited && c.code == 0) << c.body;
  }
  Output out = run(tool("t", "echo out; echo err >&2; exit 3"), {});
  EXPECT_EQ(out.out, "out\n");
  EXPECT_EQ(out.err, "err\n");
}

// A process that is gone, or a zombie that only init may still reap (a grandchild we killed).
bool gone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (all.empty()) return true;
  // The state letter follows the program name in parentheses, as in "123 (sleep) Z 1". The name
  // may itself contain ")", so the search runs from the end.
  auto end = all.rfind(')');
  return end != std::string::npos && all.compare(end, 4, ") Z ") == 0;
}

TEST_F(Process, TimeLimitOrCancelKillsTheChildAndItsGroup) {
  const std::string pids = (tools.dir() / "pids").string();
  const std::string cases[] = {
      "echo before; exec sleep 30",
      "echo before; sleep 30 & echo $$ $! > '" + pids + "'; wait",  // a grandchild holding the pipes
      "exec >/dev/null 2>&1; sleep 30",                             // pipes closed early, child lives on
  };
  for (bool by_cancel : {false, true}) {
    for (const auto& body : cases) {
      SCOPED_TRACE(body + (by_cancel ? " (cancelled)" : " (time limit)"));
      // Only the second script writes this file; a leftover from an earlier round would have its
      // old pids checked again.
      std::filesystem::remove(pids);
      std::string t = tool("t", body);
      Options options;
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
      Output out = run(t, {}, options);
      auto took = std::chrono::steady_clock::now() - start;
      // The thread holds references to this round's locals, so it is joined before they go out of
      // scope.
      if (canceller.joinable()) canceller.join();
      EXPECT_EQ(out.end, by_cancel ? End::cancelled : End::timed_out);
      EXPECT_FALSE(out.success());
      // The scripts sleep for 30 s and are stopped after 300 ms, so this bound fails if the run
      // waits for the child or for a grandchild that holds the pipes.
      EXPECT_LT(took, 2s);
      // Output written before the kill is kept. The third script prints nothing and is left out.
      if (body.starts_with("echo")) {
        EXPECT_EQ(out.out, "before\n");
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

TEST_F(Process, DetachedChildRunsAndIsReaped) {
  std::filesystem::path pid_file = tools.dir() / "pid";
  // The pid is written under a temporary name and then renamed, so the polling loop below cannot
  // read half a number.
  std::string t = tool("t", "echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() +
                                ".tmp' '" + pid_file.string() + "'");
  ASSERT_TRUE(spawn_detached(t, {"x"}).ok());
  std::string pid;
  for (int i = 0; i < 500 && pid.empty(); ++i) {
    std::ifstream(pid_file) >> pid;
    if (pid.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(pid.empty());
  // Once reaped the process entry disappears; a zombie would keep it.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !std::filesystem::exists("/proc/" + pid);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);

  // Even for a detached child, a failed start comes back to the caller with the system's text.
  auto missing = spawn_detached((tools.dir() / "nowhere").string(), {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace ovix::process
