// The optimize commands, the intent file and the resumption, with a fake shell, a fake service on
// 127.0.0.1 (account check, configuration, reports) and a fake control program.
#include "app/commands.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "json/json.hpp"
#include "optimizer/commands.hpp"
#include "optimizer/intent.hpp"
#include "ovix_version.hpp"
#include "platform/fs.hpp"
#include "report/report.hpp"
#include "session/session.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tools.hpp"
#include "support/log_sink.hpp"
#include "support/loopback_port.hpp"
#include "support/memory_credential_store.hpp"
#include "support/strange_files.hpp"
#include "support/test_ca.hpp"
#include "system/game.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checks what the optimize, probe, status and launch commands do beyond their answer: the intent
// file, status pushes, queued telemetry, session reports and runs of outside programs. The fixture
// builds an application around a fake shell, service and tools, and each test calls a command and
// then compares these traces with the optimizer's own status. A start needs a sign-in and writes
// the intent only once it has succeeded, while a stop writes it even when idle. The resumption
// reads the intent, then the token, then asks the service for the account, and leaves the file
// unchanged throughout.
const std::regex kIntentForm(
    R"(\{"at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","wantOptimize":(true|false)\})");

// Members are destroyed in reverse order, so the temporary folder outlives the fakes that use it.
// An application made here keeps a plain pointer to the shell and must therefore not outlive the
// test.
class OptimizeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    server.on("POST", "/api/app/report", test::Reply::json(200, R"({"ok":true})"));
    session = std::make_shared<session::Store>(std::make_shared<test::MemoryCredentialStore>(), "svc");
    reporter = std::make_shared<report::Reporter>(api::Service{server.base_url(), "dev-1", ca}, OVIX_VERSION,
                                                  tools.table(), session);
    shell.set_app_data_dir(tmp.path() / "data");
    std::string d = tools.dir().string();
    // The fake control program prints the file named after its first argument, so activate.answer
    // decides what "activate" returns. Without such a file it reports success and a connection.
    tools.write("ovixctl",
                "cat '" + d + "'/\"$1\".answer 2>/dev/null || echo '{\"ok\":true,\"connected\":true}'\n");
  }
  // With the extension flag the optimizer drives the fake ovixctl; without it the demo channel is
  // used and no control program is set.
  AppHandle make_app(bool extension) {
    auto ctx = std::make_shared<AppContext>();
    ctx->shell = &shell;
    ctx->settings.api_base = server.base_url();
    ctx->settings.ssl_cert_file = ca;
    ctx->tools = tools.table();
    // Games are looked for below this root, so an installed copy on the test machine does not
    // matter.
    ctx->game_root = tmp.path().string();
    AppHandle app(ctx);
    app.manage(session);
    app.manage(reporter);
    app.manage(std::make_shared<AppState>("dev-1", extension, false));
    Optimizer& o = app.state().optimizer;
    // The last value is the limit for one run of the control program. StopDuringStart relies on it
    // being longer than the 3 s it allows for a stop.
    o.set_timing({10ms, 10ms, 5000ms});
    if (extension) o.set_ovixctl_path(tools.path("ovixctl").string());
    return app;
  }
  // The application shares this store, so signing in works before or after make_app.
  void sign_in() { session->save_session("tok-1", "user@example.com"); }

  fs::path intent_path() { return tmp.path() / "data" / "optimize-intent.json"; }
  std::optional<std::string> intent_text() {
    // Reads at most 1 << 20 bytes, which is 1 MiB. An unreadable or missing file gives no value,
    // which differs from an empty file.
    auto r = files::read_file(intent_path(), 1 << 20);
    return r.ok() ? std::optional<std::string>(r.bytes) : std::nullopt;
  }
  void write_intent(const std::string& text) {
    // The data folder does not exist at first, and the stream would not create it.
    fs::create_directories(intent_path().parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this line and can
    // be read straight away.
    std::ofstream(intent_path()) << text;
  }
  std::vector<std::string> event_kinds() {
    std::vector<std::string> out;
    for (const auto& e : reporter->queued_events()) out.push_back(e.kind);
    return out;
  }
  // Session reports that reached the service: "action id".
  std::vector<std::string> session_reports(std::size_t expected) {
    // Reports are sent in the background, hence the wait. The number is the total since the test
    // began, not the new ones: callers pass 1, then 2, then 3.
    server.wait_for_requests(expected, 5s);
    std::vector<std::string> out;
    for (const auto& r : server.requests("/api/app/report")) {
      auto body = json::parse(r.body);
      if (!body) continue;
      const json::Value* s = body->find("session");
      // Reports without a session part are of another sort and are passed over.
      if (!s) continue;
      std::string line =
          std::string(s->find("action")->as_string()) + " " + std::string(s->find("id")->as_string());
      // An opening report also carries facts such as the adapter, a closing one does not. The
      // suffix makes that visible, as in "open <id> facts" against "close <id>".
      if (body->find("adapterId")) line += " facts";
      out.push_back(line);
    }
    return out;
  }
  // Rebuilds just the state, message and session id from each pushed text, in push order. The
  // other fields stay at their defaults, so these records are not meant for comparison with a full
  // status.
  std::vector<OptimizeStatus> pushed_states() {
    std::vector<OptimizeStatus> out;
    for (const auto& p : shell.payloads("push-status")) {
      auto v = json::parse(p);
      EXPECT_TRUE(v);
      OptimizeStatus s;
      s.state = OptimizeState::idle;
      const std::string st(v->find("state")->as_string());
      for (auto k : {OptimizeState::idle, OptimizeState::probing, OptimizeState::starting,
                     OptimizeState::active, OptimizeState::stopping, OptimizeState::error})
        if (st == to_string(k)) s.state = k;
      // Message and session id can be null in the text, and then stay unset here.
      if (v->find("message")->is_string()) s.message = v->find("message")->as_string();
      if (v->find("sessionId")->is_string()) s.session_id = v->find("sessionId")->as_string();
      out.push_back(s);
    }
    return out;
  }

  test::TempDir tmp;
  const std::string ca = test::trust_test_ca();
  test::FakeTools tools;
  test::FakeServer server;
  test::FakeShell shell;
  std::shared_ptr<session::Store> session;
  std::shared_ptr<report::Reporter> reporter;
};

TEST_F(OptimizeCommands, StartWithoutSignInTouchesNothing) {
  AppHandle app = make_app(false);
  // The sign-in is checked before anything else, so the refusal leaves no state change, event,
  // file or telemetry.
  auto r = commands::start_optimize(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "请先登录后再启动优化。");
  EXPECT_EQ(app.state().optimizer.status().state, OptimizeState::idle);
  EXPECT_TRUE(shell.events().empty());
  EXPECT_FALSE(fs::exists(intent_path()));
  EXPECT_TRUE(event_kinds().empty());
}

TEST_F(OptimizeCommands, StartAndStopTheDemoChannel) {
  sign_in();
  AppHandle app = make_app(false);
  auto r = commands::start_optimize(app);
  ASSERT_TRUE(r) << r.error();
  OptimizeStatus active = app.state().optimizer.status();
  EXPECT_EQ(active.state, OptimizeState::active);
  EXPECT_EQ(*r, active);
  ASSERT_TRUE(intent_text());
  // The whole file must fit the form: a UTC time with exactly three digits of milliseconds, "at"
  // before "wantOptimize", and nothing after the closing brace, not even a line feed.
  EXPECT_TRUE(std::regex_match(*intent_text(), kIntentForm));
  EXPECT_NE(intent_text()->find("\"wantOptimize\":true"), std::string::npos);
  // A start pushes once, with its final status. The states it passes through on the way are not
  // pushed.
  EXPECT_EQ(shell.payloads("push-status"), std::vector<std::string>{serialize(active)});
  ASSERT_EQ(reporter->queued_events().size(), 1u);
  EXPECT_EQ(reporter->queued_events()[0].kind, "optimize_start");
  EXPECT_EQ(json::write(reporter->queued_events()[0].payload), R"({"adapterId":"mock"})");
  // A copy is needed, because stopping clears the id from the status while the closing report must
  // still name it.
  const std::string id = *active.session_id;
  EXPECT_EQ(session_reports(1), std::vector<std::string>{"open " + id + " facts"});

  // Again while active: the same session, and every after-step repeated.
  ASSERT_TRUE(commands::start_optimize(app));
  EXPECT_EQ(app.state().optimizer.status().session_id, id);
  EXPECT_EQ(event_kinds(), (std::vector<std::string>{"optimize_start", "optimize_start"}));
  EXPECT_EQ(session_reports(2), (std::vector<std::string>{"open " + id + " facts", "open " + id + " facts"}));
  EXPECT_EQ(shell.payloads("push-status").size(), 2u);

  auto stopped = commands::stop_optimize(app);
  ASSERT_TRUE(stopped);
  OptimizeStatus idle = app.state().optimizer.status();
  EXPECT_EQ(*stopped, idle);
  EXPECT_EQ(idle.state, OptimizeState::idle);
  EXPECT_TRUE(idle.stopped_at.has_value());
  // The id is gone from the status, so the stop has to take it before clearing to send the closing
  // report checked below.
  EXPECT_EQ(idle.session_id, std::nullopt);
  EXPECT_NE(intent_text()->find("\"wantOptimize\":false"), std::string::npos);
  EXPECT_EQ(event_kinds().back(), "optimize_stop");
  EXPECT_EQ(json::write(reporter->queued_events().back().payload), "{}");
  EXPECT_EQ(session_reports(3).back(), "close " + id);
  EXPECT_EQ(shell.payloads("push-status").back(), serialize(idle));
}

TEST_F(OptimizeCommands, StopDuringStartEndsItsRunAndEndsStoppedInStateIntentAndLastPush) {
  sign_in();
  AppHandle app = make_app(true);
  write_intent(R"({"at":"x","wantOptimize":true})");
  // Only "start" hangs, for 30 s, while "activate" and "stop" answer at once. The start is thus
  // caught in the middle of its run.
  tools.write("ovixctl", "[ \"$1\" = start ] && sleep 30\necho '{\"ok\":true,\"connected\":true}'\n");
  std::thread starter([&] {
    auto answer = commands::start_optimize(app);
    // This runs in the second thread, where a failed ASSERT leaves just the lambda. The join below
    // is still reached.
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "优化未能启动");
  });
  // Gives the other thread time to get past "activate" and into the hanging "start". The state
  // check after it confirms that this has happened.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(app.state().optimizer.status().state, OptimizeState::starting);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(commands::stop_optimize(app));
  // Not held up by the start's run, which has a 5 s limit here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  // The start pushes its error from its own thread, so the pushes are complete only after the
  // join.
  starter.join();
  auto pushed = pushed_states();
  // The order matters: the page shows the last push, so the error of the interrupted start has to
  // come before the idle state of the stop.
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0].state, OptimizeState::error);
  EXPECT_EQ(pushed[1].state, OptimizeState::idle);
  EXPECT_EQ(app.state().optimizer.status().state, OptimizeState::idle);
  // A failed start leaves the intent alone, so this value can come only from the stop.
  EXPECT_NE(intent_text()->find("\"wantOptimize\":false"), std::string::npos);
  std::vector<std::string> commands_run;
  for (const auto& c : tools.calls("ovixctl")) commands_run.push_back(c[0]);
  // The stop is passed to the control program even though the start was cut off, since that run
  // may already have changed something.
  EXPECT_EQ(commands_run, (std::vector<std::string>{"activate", "start", "stop"}));
}

TEST_F(OptimizeCommands, StopWhileIdleStillWritesTheIntentAndPushes) {
  AppHandle app = make_app(true);
  write_intent(R"({"at":"x","wantOptimize":true})");
  ASSERT_TRUE(commands::stop_optimize(app));
  // Nothing is running, so the control program is not called at all.
  EXPECT_TRUE(tools.calls("ovixctl").empty());
  EXPECT_TRUE(std::regex_match(*intent_text(), kIntentForm));
  EXPECT_NE(intent_text()->find("\"wantOptimize\":false"), std::string::npos);
  EXPECT_EQ(event_kinds(), std::vector<std::string>{"optimize_stop"});
  EXPECT_EQ(shell.payloads("push-status").size(), 1u);
  // Reports go out in the background. Without this pause the count could be zero just because one
  // had not arrived yet.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.count("/api/app/report"), 0u);  // no close report without a session
}

TEST_F(OptimizeCommands, FailedStartPushesTheErrorAndKeepsTheIntent) {
  sign_in();
  AppHandle app = make_app(true);
  // Makes the activation fail with a reason, which must appear at the end of the message: "busy"
  // after the fixed text.
  std::ofstream(tools.dir() / "activate.answer") << R"({"ok":false,"error":"busy"})";
  // The fixed old time shows a rewrite: a new intent with the same wish would carry another "at".
  write_intent(R"({"at":"2026-01-01T00:00:00.000Z","wantOptimize":true})");
  auto r = commands::start_optimize(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "网络优化扩展未能激活：busy");
  auto pushed = pushed_states();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].state, OptimizeState::error);
  EXPECT_EQ(pushed[0].message, r.error());
  EXPECT_EQ(intent_text(), R"({"at":"2026-01-01T00:00:00.000Z","wantOptimize":true})");
  EXPECT_TRUE(event_kinds().empty());
}

TEST_F(OptimizeCommands, ProbeNeedsNoSignInAndAnswersWhenNothingAnswers) {
  AppHandle app = make_app(false);
  test::LoopbackPort closed(false);  // refuses every connect at once
  app.state().optimizer.set_targets({closed.target()});
  auto r = commands::probe(app);
  // A probe that reaches nothing is still an answer and not an error. The missing latency tells
  // the two apart.
  ASSERT_TRUE(r);
  NetworkSample s = *app.state().optimizer.status().sample;
  EXPECT_EQ(*r, s);
  EXPECT_EQ(s.latency_ms, std::nullopt);
  auto pushed = pushed_states();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].message, "无法探测到网络，请检查本机网络连接");
  ASSERT_EQ(reporter->queued_events().size(), 1u);
  EXPECT_EQ(reporter->queued_events()[0].kind, "probe");
  // Six attempts with none succeeded give a loss of 100.0, and with no measured times both latency
  // and jitter are null.
  EXPECT_EQ(
      json::write(reporter->queued_events()[0].payload),
      R"({"attempts":6,"jitterMs":null,"latencyMs":null,"lossPct":100.0,"succeeded":0,"target":"127.0.0.1:)" +
          std::to_string(closed.port()) + "\"}");
}

TEST_F(OptimizeCommands, IntentFileReading) {
  AppHandle app = make_app(false);
  EXPECT_FALSE(optimizer::get_optimize_intent(app));  // no file
  // Only a real true in a readable object counts as the wish. The text "true", the number 1, a
  // repeated known key or invalid UTF-8 all read as false, so a damaged file never starts the
  // optimizer by itself.
  const std::pair<const char*, bool> cases[] = {
      {R"({"at":"x","wantOptimize":true})", true},
      {R"({"wantOptimize":false})", false},
      {R"({"wantOptimize":"true"})", false},
      {R"({"wantOptimize":1})", false},
      {"not json", false},
      {"", false},
      {"[true]", false},
      {R"({"wantOptimize":true,"wantOptimize":true})", false},
      {R"({"at":"x","at":"y","wantOptimize":true})", false},
      {R"({"wantOptimize":null})", false},
      {R"({"at":"x"})", false},
      {R"(["x",true])", false},
      // "at" is never read back: whatever it holds, or its absence, does not matter.
      {R"({"wantOptimize":true})", true},
      {R"({"at":5,"wantOptimize":true,"other":[1]})", true},
      {R"({"at":null,"wantOptimize":true})", true},
      {"{\"wantOptimize\":true,\"x\":\"\xff\"}", false},
  };
  for (auto [text, want] : cases) {
    write_intent(text);
    EXPECT_EQ(optimizer::get_optimize_intent(app), want) << text;
  }
  optimizer::set_optimize_intent(app, true);
  EXPECT_TRUE(optimizer::get_optimize_intent(app));
  // Replaced whole: no temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(intent_path().parent_path())) ++entries;
  // The single entry is the intent file itself.
  EXPECT_EQ(entries, 1u);

  // Without a data folder there is no path, so reading gives false and writing does nothing.
  shell.set_app_data_dir(std::nullopt);
  EXPECT_EQ(optimizer::intent_file(app), std::nullopt);
  EXPECT_FALSE(optimizer::get_optimize_intent(app));
  optimizer::set_optimize_intent(app, false);  // nothing to write to
  shell.set_app_data_dir(tmp.path() / "data");
  // The earlier true is still there, so the false set in between was not written to the old place.
  EXPECT_TRUE(optimizer::get_optimize_intent(app));
}

TEST_F(OptimizeCommands, AnIntentFileThatIsNoFileOfOursIsNoWishAndIsLogged) {
  AppHandle app = make_app(false);
  std::vector<std::string> lines;
  // The sink is declared after the vector it fills and is removed first, so no late message can
  // reach a destroyed vector.
  test::ScopedLogSink sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::warn) lines.emplace_back(message);
  });
  for (test::Strange s : test::kStrangeFiles) {
    ASSERT_TRUE(test::put_strange(intent_path(), s)) << test::name_of(s);
    // Drops warnings from the previous round, such as from an attempt to write over a folder,
    // since exactly one is expected from the next read.
    lines.clear();
    EXPECT_FALSE(optimizer::get_optimize_intent(app)) << test::name_of(s);
    ASSERT_EQ(lines.size(), 1u) << test::name_of(s);
    EXPECT_TRUE(lines[0].starts_with("[OVIX] 读取优化意向失败：")) << lines[0];
    // Writing must work without first reading what is there, as the old entry may be one that
    // cannot be read.
    optimizer::set_optimize_intent(app, true);
    // A file of ours takes the place of a FIFO or a huge file; a folder stays.
    EXPECT_EQ(optimizer::get_optimize_intent(app), s != test::Strange::folder) << test::name_of(s);
  }
}

TEST_F(OptimizeCommands, ResumeEndsQuietlyWithoutIntentTokenOrAccount) {
  server.on("GET", "/api/app/me", test::Reply::json(401, R"({"ok":false})"));
  AppHandle app = make_app(false);
  resume_optimize_task(app);  // no intent
  write_intent(R"({"at":"x","wantOptimize":true})");
  resume_optimize_task(app);  // no token
  // The intent and the token are both checked locally, so neither of the first two calls reaches
  // the service.
  EXPECT_EQ(server.count("/api/app/me"), 0u);
  sign_in();
  resume_optimize_task(app);  // token refused
  EXPECT_EQ(server.count("/api/app/me"), 1u);
  // The refused account ends the resumption before the configuration is fetched.
  EXPECT_EQ(server.count("/api/app/config"), 0u);
  EXPECT_EQ(app.state().optimizer.status().state, OptimizeState::idle);
  EXPECT_TRUE(shell.events().empty());
  // The wish stays on file, so a later resumption can still act on it.
  EXPECT_EQ(intent_text(), R"({"at":"x","wantOptimize":true})");
}

TEST_F(OptimizeCommands, ResumeStartsWithTheFreshChannelConfiguration) {
  server.on("GET", "/api/app/me",
            test::Reply::json(
                200, R"({"ok":true,"account":{"account":"user@example.com","phoneMasked":"138****0000"}})"));
  server.on("GET", "/api/app/config",
            test::Reply::json(
                200, R"({"ok":true,"config":{"channelConfig":{"gatewayUrl":"wss://gw.test/learn"}}})"));
  sign_in();
  AppHandle app = make_app(true);
  write_intent(R"({"at":"x","wantOptimize":true})");
  resume_optimize_task(app);
  OptimizeStatus s = app.state().optimizer.status();
  EXPECT_EQ(s.state, OptimizeState::active);
  EXPECT_TRUE(s.real_optimization);
  auto calls = tools.calls("ovixctl");
  ASSERT_EQ(calls.size(), 3u);
  // The gateway comes from the configuration just fetched and the token from the session. The
  // configuration must therefore be stored before the start, or the gateway would be missing here.
  EXPECT_EQ(calls[1],
            (std::vector<std::string>{"start", "--gateway", "wss://gw.test/learn", "--token", "tok-1"}));
  EXPECT_EQ(shell.payloads("push-status").back(), serialize(s));
  // No intent write, no open report, no telemetry.
  EXPECT_EQ(intent_text(), R"({"at":"x","wantOptimize":true})");
  EXPECT_TRUE(event_kinds().empty());
  // As with the idle stop, a background report gets time to arrive before its absence is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.count("/api/app/report"), 0u);
}

TEST_F(OptimizeCommands, ResumeWhoseStartFailsStillPushes) {
  server.on("GET", "/api/app/me",
            test::Reply::json(
                200, R"({"ok":true,"account":{"account":"user@example.com","phoneMasked":"138****0000"}})"));
  // The configuration cannot be had, but that does not end the resumption: it goes on to the
  // start.
  server.on("GET", "/api/app/config", test::Reply::json(200, R"({"ok":false})"));
  sign_in();
  AppHandle app = make_app(true);
  // The extension is wanted but has no control program, so the start is bound to fail.
  app.state().optimizer.set_ovixctl_path(std::nullopt);
  write_intent(R"({"at":"x","wantOptimize":true})");
  resume_optimize_task(app);
  auto pushed = pushed_states();
  // The error must be pushed although no one pressed start, otherwise the page would not learn of
  // it.
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].state, OptimizeState::error);
  EXPECT_EQ(intent_text(), R"({"at":"x","wantOptimize":true})");
}

TEST_F(OptimizeCommands, GetStatusAndLaunchGame) {
  AppHandle app = make_app(true);
  EXPECT_EQ(*commands::get_status(app), app.state().optimizer.status());

  // Not installed: no launch is tried, even though opening by identifier would work.
  tools.write_answer("open", "", 0);
  auto r = commands::launch_game(app);
  ASSERT_TRUE(r);
  // A game that is not installed is a normal answer with ok false and a reason, not a failed
  // command.
  EXPECT_EQ(*r, (LaunchResult{false, system::kGameNotFound}));
  EXPECT_TRUE(tools.calls("open").empty());
  ASSERT_EQ(reporter->queued_events().size(), 1u);
  EXPECT_EQ(json::write(reporter->queued_events()[0].payload), R"({"ok":false,"reason":"not_installed"})");

  fs::path game = tmp.path() / "Applications" / "MCEdu.app";
  fs::create_directories(game);
  // The search tool now prints the folder just made. Both the answer and the folder are set up, so
  // the game counts as installed.
  tools.write_answer("mdfind", game.string() + "\n");
  r = commands::launch_game(app);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (LaunchResult{true, std::nullopt}));
  // The game is opened by its bundle identifier, not by the path that was found.
  EXPECT_EQ(tools.calls("open").back(), (std::vector<std::string>{"-b", system::kGameBundleId}));
  // On success the telemetry leaves out the reason altogether instead of sending null.
  EXPECT_EQ(json::write(reporter->queued_events().back().payload), R"({"ok":true})");
}

}  // namespace
}  // namespace ovix
