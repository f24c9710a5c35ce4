// The optimizer's states, both channels against a fake control program, the stop and the probe.
#include "optimizer/engine/optimizer.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "json/json.hpp"
#include "support/fake_tools.hpp"
#include "support/loopback_port.hpp"

namespace ovix {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// This is both the adapter id in the status and the first part of the extension channel's session
// ids.
const std::string kExt = "halvo-netext-v1";
const std::string kRealActive = "优化已启动（仅对教育版访问指定服务生效，不修改系统代理）";
const std::string kLinkPending =
    "优化扩展已启用，正在建立链路。若持续未连接，将自动回退为直连（不影响上网）。";
const std::string kNoNetwork = "无法探测到网络，请检查本机网络连接";

// A fake ovixctl answering each command from a file the test sets; "hang" in a file makes
// that command sleep first.
class FakeCtl {
 public:
  // Sets up a program for which a whole start succeeds: each command answers ok, and "status" is
  // then overwritten to report a connection as well. A test changes only the answers it cares
  // about.
  FakeCtl() {
    for (const char* cmd : {"activate", "start", "status", "stop"}) answer(cmd, R"({"ok":true})");
    answer("status", R"({"ok":true,"connected":true})");
    std::string d = tools.dir().string();
    // The script looks up its files by its first argument: "activate" sleeps for the seconds in
    // activate.delay, if that file exists, and then prints activate.answer. The files are read at
    // run time, so a test can change them between two commands.
    tools.write(
        "ovixctl",
        "d='" + d + "'\n[ -f \"$d/$1.delay\" ] && sleep \"$(cat \"$d/$1.delay\")\"\ncat \"$d/$1.answer\"\n");
  }
  void answer(const std::string& cmd, const std::string& out) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // later run reads it. Opening it also discards the previous answer.
    std::ofstream(tools.dir() / (cmd + ".answer")) << out;
  }
  void delay(const std::string& cmd, const std::string& seconds) {
    // The text goes straight to sleep, so "0" takes back an earlier delay.
    std::ofstream(tools.dir() / (cmd + ".delay")) << seconds;
  }
  std::string path() const { return tools.path("ovixctl").string(); }
  std::vector<Args> calls() const { return tools.calls("ovixctl"); }
  // Reduces the recorded calls to their first argument, for tests that care about which commands
  // ran and in what order. A call without arguments shows up as an empty string instead of reading
  // past the end.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(c.empty() ? "" : c[0]);
    return out;
  }

  test::FakeTools tools;
};

// The first two values shorten the waits a start makes by itself, and the third limits a single
// run of the control program. Five seconds is ample for the small script, so a test that wants the
// limit to strike sets its own.
optimizer::Timing fast() {
  return {10ms, 10ms, 5000ms};
}

// Path and timing are set before the optimizer is handed out, so a test can start it right away.
// Only the path is taken from the fake program; later changes to its answers still count, because
// they live in files.
std::unique_ptr<Optimizer> extension(const FakeCtl& ctl) {
  auto o = std::make_unique<Optimizer>(true);
  o->set_ovixctl_path(ctl.path());
  o->set_timing(fast());
  return o;
}

TEST(OptimizerStatus, NewOptimizer) {
  for (bool ext : {false, true}) {
    Optimizer o(ext);
    OptimizeStatus s = o.status();
    // Comparing the whole status catches a stray value in any field. Only the adapter id may
    // depend on the constructor's flag.
    EXPECT_EQ(s, (OptimizeStatus{OptimizeState::idle, std::nullopt, std::nullopt, std::nullopt,
                                 std::string("尚未启动优化"), std::nullopt, false, ext ? kExt : "mock"}));
  }
}

TEST(OptimizerStatus, TransitionsSetMessagesAndSince) {
  Optimizer o(false);
  // Idle comes last on purpose: the optimizer then arrives from a state that had a "since", which
  // shows that going idle clears it and not just that it starts out empty.
  const std::pair<OptimizeState, const char*> defaults[] = {
      {OptimizeState::probing, "正在检测网络质量…"}, {OptimizeState::starting, "正在激活网络优化扩展…"},
      {OptimizeState::active, "优化已启动"},         {OptimizeState::stopping, "正在停止优化…"},
      {OptimizeState::error, "优化未能启动"},        {OptimizeState::idle, "尚未启动优化"}};
  for (auto [state, message] : defaults) {
    o.transition(state);
    EXPECT_EQ(o.status().state, state);
    EXPECT_EQ(o.status().message, message);
    EXPECT_EQ(o.status().since.has_value(), state != OptimizeState::idle);
  }
  o.transition(OptimizeState::starting);
  auto first = o.status().since;
  // The time is kept as text with milliseconds, so two transitions within the same millisecond
  // would look alike without this pause.
  std::this_thread::sleep_for(5ms);
  o.transition(OptimizeState::active, std::string("自定义"));
  EXPECT_NE(o.status().since, first);
  EXPECT_EQ(o.status().message, "自定义");
  // A UTC time with milliseconds has 24 characters, as in 1970-01-01T00:00:00.000Z.
  EXPECT_EQ(o.status().since->size(), 24u);
}

// A false from set_kind has three causes, met here in turn: no control program to run, the kind
// already in use, and an optimizer that isn't idle. A refusal leaves the adapter id as it was.
TEST(OptimizerKind, SetKindNeedsAControlProgramAndIdle) {
  FakeCtl ctl;
  Optimizer o(false);
  o.set_timing(fast());
  EXPECT_FALSE(o.set_kind(true));  // no path
  // A path that exists is not enough, since a folder can't be run as a program.
  o.set_ovixctl_path(ctl.tools.dir().string());
  EXPECT_FALSE(o.set_kind(true));  // a folder
  o.set_ovixctl_path((ctl.tools.dir() / "absent").string());
  EXPECT_FALSE(o.set_kind(true));  // nothing
  EXPECT_EQ(o.status().adapter_id, "mock");

  o.set_ovixctl_path(ctl.path());
  EXPECT_TRUE(o.set_kind(true));
  EXPECT_EQ(o.status().adapter_id, kExt);
  EXPECT_FALSE(o.set_kind(true));  // already in use

  ASSERT_TRUE(o.start("tok", json::Value::object()));
  EXPECT_FALSE(o.set_kind(false));  // not idle
  o.stop();
  EXPECT_TRUE(o.set_kind(false));
  EXPECT_EQ(o.status().adapter_id, "mock");
}

// Runs with the default timing, because the wait of the demo channel is what is being observed.
// start() blocks its caller until the channel is up, so it runs on a thread of its own while the
// test reads the status.
TEST(OptimizerDemo, StartShowsStartingThenActive) {
  Optimizer o(false);
  auto t0 = std::chrono::steady_clock::now();
  std::thread starter([&] { ASSERT_TRUE(o.start("tok", json::Value::object())); });
  // The sample at 300 ms falls well inside the start, which takes at least 900 ms as checked
  // below.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(o.status().state, OptimizeState::starting);
  EXPECT_EQ(o.status().message, "正在激活网络优化扩展…");
  starter.join();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);
  OptimizeStatus s = o.status();
  EXPECT_EQ(s.state, OptimizeState::active);
  EXPECT_EQ(s.message, "优化已启动（当前为演示通道，未接入真实优化）");
  EXPECT_EQ(s.adapter_id, "mock");
  EXPECT_FALSE(s.real_optimization);
  ASSERT_TRUE(s.session_id.has_value());
  // The pattern is that of a random UUID: the third group begins with the version digit 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      *s.session_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

  // A start while active changes nothing and answers the current session.
  auto again = o.start("tok", json::Value::object());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, s.session_id);
  // The full comparison covers "since" and the session id too, so a second start that quietly
  // restarted the session would be noticed.
  EXPECT_EQ(o.status(), s);
}

TEST(OptimizerStart, BlankTokenFailsBeforeStartingOnBothChannels) {
  // One fake program serves both rounds, so the single check after the loop covers both channels.
  FakeCtl ctl;
  for (bool ext : {false, true}) {
    auto o = ext ? extension(ctl) : std::make_unique<Optimizer>(false);
    // A token of only spaces and tabs counts as missing. The failure moves the optimizer from idle
    // to error, with the returned text as its message.
    auto r = o->start("  \t", json::Value::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "缺少会话令牌，请重新登录后再启动优化。");
    EXPECT_EQ(o->status().state, OptimizeState::error);
    EXPECT_EQ(o->status().message, r.error());
  }
  EXPECT_TRUE(ctl.calls().empty());
}

TEST(OptimizerStart, ExtensionWithoutControlProgram) {
  // No path is set, so the start fails before it has anything to run.
  Optimizer o(true);
  auto r = o.start("tok", json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "网络优化扩展控制程序缺失，请重新安装应用。");
  EXPECT_EQ(o.status().state, OptimizeState::error);
  EXPECT_EQ(o.status().message, r.error());
}

TEST(OptimizerStart, ExtensionRunsActivateStartStatus) {
  struct Case {
    const char* name;
    std::string status_answer;
    bool real;
    std::string message;
  };
  // Once "activate" and "start" have succeeded, the result of "status" can't fail the start. It
  // only decides whether the optimization is called real, which takes both ok and connected to be
  // true; each other answer, even garbage, leaves the optimizer active with the pending message.
  const Case cases[] = {
      {"connected", R"({"ok":true,"connected":true})", true, kRealActive},
      {"not connected", R"({"ok":true,"connected":false})", false, kLinkPending},
      {"connected absent", R"({"ok":true})", false, kLinkPending},
      {"status not ok", R"({"ok":false,"connected":true})", false, kLinkPending},
      {"unreadable", "garbage", false, kLinkPending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCtl ctl;
    ctl.answer("status", c.status_answer);
    auto o = extension(ctl);
    auto r = o->start(" tok ", *json::parse(R"({"gatewayUrl":" wss://gw.test/x "})"));
    ASSERT_TRUE(r);
    OptimizeStatus s = o->status();
    EXPECT_EQ(s.state, OptimizeState::active);
    EXPECT_EQ(s.real_optimization, c.real);
    EXPECT_EQ(s.message, c.message);
    EXPECT_EQ(*r, s.session_id);
    // Unlike the demo channel's UUID, a session id here is the adapter id, a colon and 13 digits.
    EXPECT_TRUE(std::regex_match(*s.session_id, std::regex("halvo-netext-v1:[0-9]{13}")));
    // The exact lists fix the order of the three runs and show that the gateway and the token
    // reach the program with their spaces, although blankness is judged without them.
    EXPECT_EQ(ctl.calls(), (std::vector<Args>{{"activate"},
                                              {"start", "--gateway", " wss://gw.test/x ", "--token", " tok "},
                                              {"status"}}));
  }
}

TEST(OptimizerStart, ExtensionFailures) {
  const std::string no_activate = "网络优化扩展未能激活";
  struct Case {
    const char* name;
    std::string activate;
    std::string start;
    std::string error;
    std::vector<std::string> commands;
  };
  // The commands column shows how far each start got: a failed "activate" keeps "start" from being
  // run, and a failed "start" keeps "status" from being run. An answer without "ok" is a failure
  // as well, and with a null error it gets the "unknown reason" text.
  const Case cases[] = {
      {"activate without error",
       R"({"ok":false})",
       "",
       no_activate + "。请在「系统设置 → 隐私与安全性」中允许后重试。",
       {"activate"}},
      {"activate user",
       R"({"ok":false,"error":"the user declined"})",
       "",
       no_activate + "：需要您在「系统设置 → 隐私与安全性」中点击「允许」。",
       {"activate"}},
      {"activate other", R"({"ok":false,"error":"busy"})", "", no_activate + "：busy", {"activate"}},
      {"activate unreadable", "nope", "", no_activate + "：无法解析 ovixctl 输出", {"activate"}},
      {"start without ok",
       R"({"ok":true})",
       R"({"error":null})",
       "优化扩展启动失败：未知原因",
       {"activate", "start"}},
      {"start echoes the token",
       R"({"ok":true})",
       R"({"ok":false,"error":"token s3cret-tok rejected"})",
       "优化扩展启动失败：token ****** rejected",
       {"activate", "start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCtl ctl;
    ctl.answer("activate", c.activate);
    ctl.answer("start", c.start);
    auto o = extension(ctl);
    auto r = o->start("s3cret-tok", json::Value::object());
    ASSERT_FALSE(r);
    // In the last case the program repeats the token in its error. The text is shown to the user
    // and kept in the status, so the token must be masked in both places.
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(o->status().state, OptimizeState::error);
    EXPECT_EQ(o->status().message, c.error);
    EXPECT_EQ(o->status().session_id, std::nullopt);
    EXPECT_EQ(ctl.commands(), c.commands);
  }
}

// The kind a start drives and its "starting" are one step: a kind change that comes then is
// refused (the optimizer is no longer idle), so the status names the channel that runs.
TEST(OptimizerStart, KindIsTakenTogetherWithStarting) {
  FakeCtl ctl;
  Optimizer o(false);
  o.set_timing(fast());
  o.set_ovixctl_path(ctl.path());
  // An optional, so that a hook that was not called leaves it empty and fails the comparison with
  // false below.
  std::optional<bool> changed;
  // The first hook is called from within start(), so set_kind here runs in the middle of it. The
  // path points to a working program, which leaves the state as the only ground for a refusal.
  o.set_hooks({[&] { changed = o.set_kind(true); }, nullptr});
  ASSERT_TRUE(o.start("tok", json::Value::object()));
  EXPECT_EQ(changed, false);
  OptimizeStatus s = o.status();
  EXPECT_EQ(s.adapter_id, "mock");
  EXPECT_EQ(s.message, "优化已启动（当前为演示通道，未接入真实优化）");
  EXPECT_TRUE(ctl.calls().empty());
}

TEST(OptimizerStart, UnsafeGatewayIsRefusedBeforeAnyRun) {
  // In a raw string the \n stays two characters; it is the JSON parser that turns it into a line
  // break inside the address.
  for (const char* config : {R"({"gatewayUrl":"--config=/tmp/x"})", R"({"gatewayUrl":"wss://gw\n--x"})"}) {
    FakeCtl ctl;
    auto o = extension(ctl);
    auto r = o->start("tok", *json::parse(config));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "优化扩展启动失败：网关地址无效");
    EXPECT_EQ(o->status().state, OptimizeState::error);
    // The address is checked even before "activate", so a bad one has no effect on the system.
    EXPECT_TRUE(ctl.calls().empty());
  }
}

TEST(OptimizerStart, HangingControlProgramEndsInErrorAfterTheLimit) {
  FakeCtl ctl;
  ctl.delay("activate", "30");
  auto o = extension(ctl);
  o->set_timing({10ms, 10ms, 400ms});
  auto t0 = std::chrono::steady_clock::now();
  auto r = o->start("tok", json::Value::object());
  // The sleep is a child of the script and inherits its output, so killing only the script and
  // then reading to the end of the output would take the full 30 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  ASSERT_FALSE(r);
  // Only the beginning is compared. The time limit's own text takes the path of an ordinary
  // activation error and so follows the usual prefix.
  EXPECT_EQ(r.error().rfind("网络优化扩展未能激活：ovixctl", 0), 0u) << r.error();
  EXPECT_EQ(o->status().state, OptimizeState::error);
}

TEST(OptimizerStop, EndsIdleWhateverTheProgramAnswers) {
  // The last answer is empty and thus unreadable. A stop has to end idle even then, or the user
  // could not get out of the active state.
  for (const char* stop_answer : {R"({"ok":true})", R"({"ok":false,"error":"x"})", ""}) {
    SCOPED_TRACE(stop_answer);
    FakeCtl ctl;
    ctl.answer("stop", stop_answer);
    auto o = extension(ctl);
    auto started = o->start("tok", json::Value::object());
    ASSERT_TRUE(started);
    EXPECT_TRUE(o->status().real_optimization);
    auto closed = o->stop();
    // stop() hands back the id of the session it closed, the same one that start() returned.
    EXPECT_EQ(closed, *started);
    OptimizeStatus s = o->status();
    EXPECT_EQ(s.state, OptimizeState::idle);
    EXPECT_EQ(s.message, "尚未启动优化");
    EXPECT_EQ(s.since, std::nullopt);
    EXPECT_EQ(s.session_id, std::nullopt);
    EXPECT_FALSE(s.real_optimization);
    ASSERT_TRUE(s.stopped_at.has_value());
    EXPECT_EQ(ctl.commands().back(), "stop");
  }
}

TEST(OptimizerStop, IdleErrorDemoAndMissingProgram) {
  FakeCtl ctl;
  auto ext = extension(ctl);
  // A stop with nothing to stop leaves no trace, not even a stop time.
  EXPECT_EQ(ext->stop(), std::nullopt);  // idle: nothing at all
  EXPECT_EQ(ext->status().stopped_at, std::nullopt);
  EXPECT_TRUE(ctl.calls().empty());

  ctl.answer("activate", R"({"ok":false})");
  ASSERT_FALSE(ext->start("tok", json::Value::object()));
  // From error there is something to do, namely going back to idle and noting the time, but the
  // result is empty because no session was opened.
  EXPECT_EQ(ext->stop(), std::nullopt);  // from error, no session to close
  EXPECT_EQ(ext->status().state, OptimizeState::idle);
  EXPECT_TRUE(ext->status().stopped_at.has_value());

  Optimizer demo(false);
  demo.set_timing(fast());
  // The demo gets a working path so that a run made by mistake would be recorded.
  demo.set_ovixctl_path(ctl.path());
  ASSERT_TRUE(demo.start("tok", json::Value::object()));
  std::size_t before = ctl.calls().size();
  EXPECT_TRUE(demo.stop().has_value());
  EXPECT_EQ(ctl.calls().size(), before);  // the demo channel runs no program

  // The extension kind without a path still stops.
  FakeCtl other;
  auto lost = extension(other);
  ASSERT_TRUE(lost->start("tok", json::Value::object()));
  // Taking the path away while active leaves the stop with no program to run. It must still close
  // the session and go idle, and the call list below ends at "status".
  lost->set_ovixctl_path(std::nullopt);
  EXPECT_TRUE(lost->stop().has_value());
  EXPECT_EQ(lost->status().state, OptimizeState::idle);
  EXPECT_EQ(other.commands(), (std::vector<std::string>{"activate", "start", "status"}));
}

// Ports on 127.0.0.1: closed ones refuse connects at once.
struct ClosedPort : test::LoopbackPort {
  ClosedPort() : LoopbackPort(false) {}
};
// Accepts connects, which lets a probe count its successes.
struct OpenPort : test::LoopbackPort {
  OpenPort() : LoopbackPort(true) {}
};

TEST(OptimizerStop, StopDuringStartCancelsItAndHasTheLastWord) {
  // Wherever the start is (a control-program run, the wait before "status", the demo channel's
  // wait), the stop ends it at once and then stops as usual.
  struct Case {
    const char* hang;  // the command that hangs, or "" for a wait of the start itself
    bool demo;
    std::vector<std::string> commands;
  };
  // The commands column includes the "stop" that follows a cancelled start: the extension channel
  // sends it even when only "activate" had been run, while the demo channel runs nothing.
  const Case cases[] = {
      {"activate", false, {"activate", "stop"}},
      {"start", false, {"activate", "start", "stop"}},
      {"", false, {"activate", "start", "stop"}},
      {"", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hang) + (c.demo ? " demo" : ""));
    FakeCtl ctl;
    if (*c.hang) ctl.delay(c.hang, "30");
    auto o = extension(ctl);
    if (c.demo) o->set_kind(false);
    // All three times are far longer than the 3 seconds allowed below, so neither a wait that runs
    // out nor the run limit can end the start in time; only the cancelling can.
    o->set_timing({30s, 30s, 20s});
    // Empty means that start() has not returned, a failed result means that it was cancelled, and
    // a value would hold the session id.
    std::optional<Result<std::optional<std::string>>> started;
    std::thread starter([&] { started = o->start("tok", json::Value::object()); });
    // Gives the start time to reach the command or wait that this case is about.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(o->status().state, OptimizeState::starting);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(o->stop(), std::nullopt);  // the start never opened a session
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    starter.join();
    // The start must both have returned and have failed. After the join the variable can be read
    // without a lock.
    ASSERT_TRUE(started && !*started);
    EXPECT_EQ(started->error(), "优化未能启动");
    OptimizeStatus s = o->status();
    EXPECT_EQ(s.state, OptimizeState::idle);
    EXPECT_EQ(s.session_id, std::nullopt);
    EXPECT_TRUE(s.stopped_at.has_value());
    EXPECT_EQ(ctl.commands(), c.commands);
  }
}

TEST(OptimizerStop, StopAfterACancelledStartLeavesTheNextStartAlone) {
  FakeCtl ctl;
  ctl.delay("start", "30");
  auto o = extension(ctl);
  std::thread starter([&] { (void)o->start("tok", json::Value::object()); });
  std::this_thread::sleep_for(300ms);
  o->stop();
  starter.join();
  // With the delay gone, this start can fail only if the earlier cancellation were still in force,
  // so it shows that the request ends with the start it was meant for.
  ctl.delay("start", "0");
  auto again = o->start("tok", json::Value::object());
  ASSERT_TRUE(again);
  EXPECT_EQ(o->status().state, OptimizeState::active);
}

// A stop that cancels a start after the control program's "start" answered must stop what that
// start brought up, also when a probe takes the sequencing gate between the two and turns the
// cancelled start's error into idle.
TEST(OptimizerStop, StopAfterTheProgramStartedStopsItWhoeverRunsFirst) {
  for (bool probe_first : {false, true}) {
    SCOPED_TRACE(probe_first ? "a probe runs between the cancelled start and the stop"
                             : "the stop runs next");
    FakeCtl ctl;
    ClosedPort closed;
    auto o = extension(ctl);
    o->set_timing({30s, 30s, 20s});  // the start then waits long before "status"
    // A closed port refuses at once, so the probe doesn't hold up the stop for long.
    o->set_targets({{"127.0.0.1", closed.port(), std::nullopt}});
    std::promise<void> probed;
    std::shared_future<void> probe_done = probed.get_future().share();
    // The second hook runs inside stop(), once the start has been cancelled and before stop()
    // takes the gate. Waiting here lets the probe go first. Were it called before the cancelling,
    // the probe would wait for the start, the start for the stop, and the stop for the probe.
    o->set_hooks({nullptr, [&] {
                    if (probe_first) probe_done.wait();
                  }});
    std::thread starter([&] { (void)o->start("tok", json::Value::object()); });
    // Polls for at most 500 times 10 ms, about 5 seconds, until both commands are recorded. If
    // they don't come, the next check fails instead of the test hanging.
    for (int i = 0; i < 500 && ctl.commands().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(ctl.commands(), (std::vector<std::string>{"activate", "start"}));
    // A call can be recorded before its answer has been read, hence the extra pause.
    std::this_thread::sleep_for(300ms);  // "start" has answered; the start waits before "status"
    ASSERT_EQ(o->status().state, OptimizeState::starting);
    std::thread prober;
    if (probe_first) {
      prober = std::thread([&] {
        o->probe();  // waits for the gate, which the start holds until the stop cancels it
        probed.set_value();
      });
    }
    // The result is empty although the program had started, because the optimizer had not opened a
    // session yet.
    EXPECT_EQ(o->stop(), std::nullopt);
    starter.join();
    if (prober.joinable()) prober.join();
    // Exactly one "stop" must have run, in both orders. With the probe first, the state is already
    // idle when the stop gets its turn, so the state alone can't decide whether the program needs
    // stopping.
    EXPECT_EQ(ctl.commands(), (std::vector<std::string>{"activate", "start", "stop"}));
    EXPECT_EQ(o->status().state, OptimizeState::idle);
    // Nothing is left to stop: a second stop runs no program.
    o->stop();
    EXPECT_EQ(ctl.commands().size(), 3u);
  }
}

TEST(OptimizerProbe, IdleProbeEndsIdleWithTheSample) {
  OpenPort open;
  Optimizer o(false);
  o.set_targets({{"127.0.0.1", open.port(), std::nullopt}});
  // An empty list must not replace the target set above, or the probe would have nothing to
  // connect to.
  o.set_targets({});  // ignored
  std::thread prober([&] { o.probe(); });
  // A probe makes several connects one after another, so it is still busy after 100 ms and its
  // state can be seen.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(o.status().state, OptimizeState::probing);
  EXPECT_EQ(o.status().message, "正在检测网络质量…");
  prober.join();
  OptimizeStatus s = o.status();
  EXPECT_EQ(s.state, OptimizeState::idle);
  EXPECT_EQ(s.message, "尚未启动优化");
  ASSERT_TRUE(s.sample.has_value());
  EXPECT_EQ(s.sample->target, "127.0.0.1:" + std::to_string(open.port()));
  // Six is the full number of connects of one probe, each accepted by the open port.
  EXPECT_EQ(s.sample->succeeded, 6u);
}

TEST(OptimizerProbe, NoAnswerAndWhileActive) {
  ClosedPort closed;
  Optimizer o(false);
  o.set_timing(fast());
  o.set_targets({{"127.0.0.1", closed.port(), std::nullopt}});
  // A probe without an answer is not an error state: it ends idle, and only the message and the
  // missing latency tell that no connect succeeded.
  NetworkSample s = o.probe();
  EXPECT_EQ(s.latency_ms, std::nullopt);
  EXPECT_EQ(o.status().state, OptimizeState::idle);
  EXPECT_EQ(o.status().message, kNoNetwork);

  ASSERT_TRUE(o.start("tok", json::Value::object()));
  OptimizeStatus before = o.status();
  // While active a probe only replaces the sample. State, message and "since" have to stay, or the
  // running session would look as if it had been restarted.
  o.probe();
  OptimizeStatus after = o.status();
  EXPECT_EQ(after.state, OptimizeState::active);
  EXPECT_EQ(after.message, before.message);
  EXPECT_EQ(after.since, before.since);
  ASSERT_TRUE(after.sample.has_value());
  // The first probe's sample survives the start, so there are two times to compare; the start's
  // wait between them keeps the times apart.
  EXPECT_NE(after.sample->at, before.sample->at);
}

}  // namespace
}  // namespace ovix
