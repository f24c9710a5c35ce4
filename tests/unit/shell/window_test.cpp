// The real application window, driven through WebKitWebDriver on the virtual display: the page
// loads under its policy, the access check, local storage across restarts, the second launch.
#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/embedded.hpp"
#include "json/json.hpp"
#include "ovix_version.hpp"

extern char** environ;

namespace ovix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json::Value;

#ifndef OVIX_EXECUTABLE
#define OVIX_EXECUTABLE ""
#endif

bool have_display() {
  return std::getenv("DISPLAY") && *std::getenv("DISPLAY");
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A child process with its own environment.
class Child {
 public:
  // Started in `cwd` when one is given.
  Child(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
        const fs::path& cwd = {}) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGTERM);
      wait(5s);
      if (!status_) {
        ::kill(pid_, SIGKILL);
        wait(5s);
      }
    }
  }
  bool started() const { return pid_ > 0; }
  // The exit status once it has ended within the time.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!status_ && std::chrono::steady_clock::now() < until) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_)
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      else
        std::this_thread::sleep_for(20ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A private home for one test: data, configuration, cache and runtime folders.
struct Home {
  fs::path root;
  Home() {
    char tmpl[] = "/tmp/ovix-shell-test-XXXXXX";
    root = ::mkdtemp(tmpl);
    for (auto d : {"home", "data", "config", "cache", "run"}) fs::create_directories(root / d);
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::vector<std::string> env() const {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      if (kv.starts_with("HOME=") || kv.starts_with("XDG_DATA_HOME=") || kv.starts_with("XDG_CONFIG_HOME=") ||
          kv.starts_with("XDG_CACHE_HOME=") || kv.starts_with("XDG_RUNTIME_DIR="))
        continue;
      out.emplace_back(kv);
    }
    out.push_back("HOME=" + (root / "home").string());
    out.push_back("XDG_DATA_HOME=" + (root / "data").string());
    out.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    out.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    out.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    return out;
  }
  // Free once the running instance (whose lock is in `run_dir`, this home's runtime folder unless
  // given) has ended.
  bool instance_lock_free(const fs::path& run_dir = {}) const {
    auto lock =
        (run_dir.empty() ? root / "run" : run_dir) / (std::string(embedded::identity().identifier) + ".lock");
    int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }
  bool wait_instance_gone(std::chrono::milliseconds limit, const fs::path& run_dir = {}) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (instance_lock_free(run_dir)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

Value parse_or_null(const std::string& text) {
  auto v = json::parse(text);
  return v ? *v : Value();
}

// One WebKitWebDriver with one session on the real application.
class Driver {
 public:
  explicit Driver(const Home& home) : Driver(home.env()) {}
  // The driver hands its environment and its working folder to the application.
  explicit Driver(const std::vector<std::string>& env, const fs::path& cwd = {})
      : port_(free_port()),
        driver_("/usr/bin/WebKitWebDriver", {"--port=" + std::to_string(port_)}, env, cwd),
        http_("127.0.0.1", port_) {
    http_.set_read_timeout(60, 0);
    for (int i = 0; i < 100; ++i) {
      if (auto r = http_.Get("/status"); r && r->status == 200) break;
      std::this_thread::sleep_for(50ms);
    }
  }

  // Starts the application; answers an error text on failure.
  std::string open() {
    Value binary(std::string(OVIX_EXECUTABLE));
    std::string caps = R"({"capabilities":{"alwaysMatch":{"browserName":")" +
                       std::string(embedded::identity().executable) +
                       R"(","webkitgtk:browserOptions":{"binary":)" + json::write(binary) +
                       R"(,"args":["--automation"]}}}})";
    auto r = http_.Post("/session", caps, "application/json");
    if (!r) return "no answer from the driver";
    Value v = parse_or_null(r->body);
    const Value* value = v.find("value");
    const Value* id = value ? value->find("sessionId") : nullptr;
    if (!id || !id->is_string()) return "session refused: " + r->body;
    session_ = id->as_string();
    if (const Value* caps_back = value->find("capabilities")) capabilities_ = *caps_back;
    // Wait for our page to finish loading.
    for (int i = 0; i < 200; ++i) {
      Value s = run("return location.href + ' ' + document.readyState");
      if (s.is_string() && s.as_string().starts_with("ovix://localhost/") &&
          s.as_string().ends_with(" complete"))
        return {};
      std::this_thread::sleep_for(50ms);
    }
    return "the page did not load";
  }

  Value run(const std::string& script) { return execute("sync", script); }
  // What the application told the driver about itself.
  const Value& capabilities() const { return capabilities_; }
  // `script` calls arguments[0] with its result.
  Value run_async(const std::string& script) { return execute("async", script); }

  std::string screenshot_png() {
    // Under Xvfb the driver's screenshot waits for a new frame, which an idle page never draws.
    const char* src = std::getenv("OVIX_TEST_SOURCE_DIR");
    std::ifstream keep(fs::path(src ? src : ".") / "tests" / "support" / "keep-drawing.js");
    run(std::string((std::istreambuf_iterator<char>(keep)), std::istreambuf_iterator<char>()));
    auto r = http_.Get(("/session/" + session_ + "/screenshot").c_str());
    if (!r) return {};
    Value v = parse_or_null(r->body);
    const Value* b64 = v.find("value");
    if (!b64 || !b64->is_string()) return {};
    gsize len = 0;
    guchar* bytes = g_base64_decode(std::string(b64->as_string()).c_str(), &len);
    std::string out(reinterpret_cast<const char*>(bytes), len);
    g_free(bytes);
    return out;
  }

  // Asks for a window of this outer size; the window may refuse to become that small.
  void set_window_size(int width, int height) {
    std::string body = "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
    http_.Post(("/session/" + session_ + "/window/rect").c_str(), body, "application/json");
  }

  void close() {
    if (session_.empty()) return;
    http_.Delete(("/session/" + session_).c_str());
    session_.clear();
  }

  ~Driver() { close(); }

 private:
  Value execute(const char* kind, const std::string& script) {
    std::string body = "{\"script\":" + json::write(Value(script)) + ",\"args\":[]}";
    auto r = http_.Post(("/session/" + session_ + "/execute/" + kind).c_str(), body, "application/json");
    if (!r) return Value("no answer");
    Value v = parse_or_null(r->body);
    const Value* value = v.find("value");
    return value ? *value : Value();
  }

  int port_;
  Child driver_;
  httplib::Client http_;
  std::string session_;
  Value capabilities_;
};

// Calls the shell client and hands back ["ok", data] or ["err", text].
std::string invoke_script(const std::string& cmd, const std::string& args_json) {
  return "const done = arguments[0]; window.__OVIX_SHELL__.invoke(" + json::write(Value(cmd)) + ", " +
         args_json + ").then(v => done(['ok', v]), e => done(['err', e]));";
}

class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(OVIX_AUTOMATION)
    GTEST_SKIP() << "the executable is built without automation support (OVIX_AUTOMATION)";
#endif
    if (!have_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (!fs::exists("/usr/bin/WebKitWebDriver")) GTEST_SKIP() << "needs WebKitWebDriver";
    ASSERT_TRUE(fs::exists(OVIX_EXECUTABLE)) << "build ovix-optimizer first";
  }
  // The application's web processes still write while it ends; let it end before the folder goes.
  void TearDown() override {
    home.wait_instance_gone(10s);
  }
  Home home;
};

TEST_F(ShellWindow, PageLoadsUnderItsPolicyAndTheAccessCheckHolds) {
  Driver d(home);
  ASSERT_EQ(d.open(), "");

  // The application tells the driver its configured version.
  const Value* version = d.capabilities().find("browserVersion");
  EXPECT_EQ(version ? *version : Value(), Value(std::string(OVIX_VERSION)));

  // The shell client exists on our page, frozen.
  EXPECT_EQ(d.run("return typeof window.__OVIX_SHELL__ + ' ' + Object.isFrozen(window.__OVIX_SHELL__)"),
            Value("object true"));

  // An inline script is refused by the policy; module scripts of the bundle ran.
  Value inline_result = d.run_async(R"(
    const done = arguments[0];
    let violations = 0;
    document.addEventListener('securitypolicyviolation', () => { violations += 1; });
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(s);
    setTimeout(() => done([window.__inlineRan === true, violations > 0]), 200);)");
  EXPECT_EQ(inline_result, Value(json::Array{Value(false), Value(true)}));

  struct Case {
    const char* cmd;
    const char* args;
    Value expected;
  };
  const Case cases[] = {
      {"plugin:window|close", "{}",
       Value(json::Array{Value("err"), Value("Command plugin:window|close not allowed by ACL")})},
      {"plugin:shell|execute", "{}",
       Value(json::Array{Value("err"), Value("Command plugin:shell|execute not allowed by ACL")})},
      {"no_such_command", "{}", Value(json::Array{Value("err"), Value("Command no_such_command not found")})},
      {"plugin:webview|set_webview_zoom", "{}",
       Value(json::Array{Value("err"), Value("invalid args `value` for command `set_webview_zoom`: command "
                                             "set_webview_zoom missing required key value")})},
      {"plugin:webview|set_webview_zoom", "{value: 1}", Value(json::Array{Value("ok"), Value()})},
      {"mark_announcement_read", "{id: '5', updatedAt: 'x'}",
       Value(json::Array{Value("err"),
                         Value("invalid args `id` for command `mark_announcement_read`: invalid type: "
                               "string \"5\", expected i64")})},
  };
  for (const auto& c : cases) EXPECT_EQ(d.run_async(invoke_script(c.cmd, c.args)), c.expected) << c.cmd;

  // listen answers an id and unlisten accepts it.
  Value listened = d.run_async(R"(
    const done = arguments[0];
    const shell = window.__OVIX_SHELL__;
    shell.listen('push-status', () => {}).then(id => shell.unlisten('push-status', id).then(() => done(typeof id)),
                                               e => done('err ' + e));)");
  EXPECT_EQ(listened, Value("number"));

  // An event pushed by the backend reaches the page's listener, parsed, with its name and id
  // (cancelling with no download running pushes the idle download state).
  Value pushed = d.run_async(R"(
    const done = arguments[0];
    const shell = window.__OVIX_SHELL__;
    shell.listen('push-download', e => done([e.event, typeof e.id, e.payload.status, e.payload.receivedBytes]))
      .then(() => shell.invoke('cancel_download'))
      .catch(e => done('err ' + e));)");
  EXPECT_EQ(pushed, Value(json::Array{Value("push-download"), Value("number"), Value("idle"), Value(0)}));

  // A picture of the window for a person to look at.
  std::string png = d.screenshot_png();
  EXPECT_TRUE(png.starts_with("\x89PNG"));
  const char* src = std::getenv("OVIX_TEST_SOURCE_DIR");
  fs::path dir = fs::path(src ? src : ".") / "tests" / "artifacts";
  fs::create_directories(dir);
  std::ofstream(dir / "shell-main-window.png", std::ios::binary) << png;

  d.close();
  EXPECT_TRUE(home.wait_instance_gone(10s)) << "closing the last window ends the application";
}

// Answers of megabytes (thousands of announcements) reach the page whole and the application lives
// on; calls made together each get their own answer.
TEST_F(ShellWindow, LargeAnswersArriveWholeAndEachCallGetsItsOwn) {
  Driver d(home);
  ASSERT_EQ(d.open(), "");
  // The zoom command's refusal quotes the value it was given.
  Value lengths = d.run_async(R"(
    const done = arguments[0];
    const shell = window.__OVIX_SHELL__;
    const value = "公".repeat(1000000);
    (async () => {
      const out = [];
      for (let k = 0; k < 5; k++) {
        const e = await shell.invoke("plugin:webview|set_webview_zoom", { value }).then(() => "accepted", (e) => e);
        out.push(e.includes(value) ? "whole" : e.slice(0, 80));
      }
      done(out);
    })().catch((e) => done("err " + e));)");
  EXPECT_EQ(lengths, Value(json::Array(5, Value("whole")))) << json::write(lengths);

  Value own = d.run_async(R"(
    const done = arguments[0];
    const shell = window.__OVIX_SHELL__;
    const calls = Array.from({ length: 20 }, (_, k) =>
      shell.invoke("no_such_command_" + k).then(() => "ok", (e) => e === "Command no_such_command_" + k + " not found"));
    Promise.all(calls).then((r) => done(r.every((x) => x === true)));)");
  EXPECT_EQ(own, Value(true)) << json::write(own);
  Value after = d.run_async(invoke_script("plugin:webview|set_webview_zoom", "{value: 1}"));
  EXPECT_EQ(after, Value(json::Array{Value("ok"), Value()})) << json::write(after);
}

// A call whose arguments the shell cannot read, or the page cannot write, is answered with the
// argument error naming the member, like any other refused argument.
TEST_F(ShellWindow, CallsWithUnreadableArgumentsAreAnswered) {
  Driver d(home);
  ASSERT_EQ(d.open(), "");
  Value got = d.run_async(R"(
    const done = arguments[0];
    const shell = window.__OVIX_SHELL__;
    let deep = 0;
    for (let i = 0; i < 300; i++) deep = [deep];
    const cyclic = { slotId: 1 };
    cyclic.self = { back: cyclic };
    const settled = (p) => Promise.race([p.then(() => "resolved", (e) => String(e)),
                                         new Promise((r) => setTimeout(() => r("no answer"), 5000))]);
    Promise.all([
      settled(shell.invoke("mark_announcement_read", { id: 1, updatedAt: "\ud800" })),
      settled(shell.invoke("booking_book", { req: deep })),
      settled(shell.invoke("booking_book", { req: cyclic })),
      settled(shell.invoke("plugin:webview|set_webview_zoom", { value: "\udc00" })),
    ]).then(done);)");
  struct Case {
    const char* prefix;
    const char* reason;
  };
  const Case cases[] = {
      {"invalid args `updatedAt` for command `mark_announcement_read`: ", "surrogate"},
      {"invalid args `req` for command `booking_book`: ", "recursion limit exceeded"},
      {"invalid args `req` for command `booking_book`: ", "cyclic"},
      {"invalid args `value` for command `set_webview_zoom`: ", "surrogate"},
  };
  ASSERT_TRUE(got.is_array() && got.as_array().size() == std::size(cases)) << json::write(got);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Value& e = got.as_array()[i];
    ASSERT_TRUE(e.is_string()) << json::write(got);
    EXPECT_TRUE(e.as_string().starts_with(cases[i].prefix)) << e.as_string();
    EXPECT_NE(e.as_string().find(cases[i].reason), std::string::npos) << e.as_string();
  }
}

// An event the backend emits before it answers reaches the page before the answer; a reload
// leaves one stream of answers and events, the new page's.
TEST_F(ShellWindow, EventsAndAnswersKeepTheirOrderAndAReloadLeavesOneStream) {
  Driver d(home);
  ASSERT_EQ(d.open(), "");
  // With nothing downloaded, revealing the download pushes its state and then answers.
  Value order = d.run_async(R"(
    const done = arguments[0];
    const shell = window.__OVIX_SHELL__;
    let seen = 0;
    shell.listen("push-download", () => { seen += 1; }).then(async () => {
      let first = 0;
      for (let i = 0; i < 50; i++) {
        const before = seen;
        await shell.invoke("reveal_download");
        if (seen > before) first += 1;
      }
      done(first);
    }).catch((e) => done("err " + e));)");
  EXPECT_EQ(order, Value(50));

  const std::string streams =
      "const done = arguments[0];"
      "window.webkit.messageHandlers.ovix_automation.postMessage({op: 'streams'}).then(done, String);";
  EXPECT_EQ(d.run_async(streams), Value("1"));
  for (int i = 0; i < 3; ++i) {
    d.run("location.reload();");
    for (int k = 0; k < 200; ++k) {
      std::this_thread::sleep_for(50ms);
      Value ready = d.run_async(
          "const done = arguments[0];"
          "if (document.readyState !== 'complete' || !window.__OVIX_SHELL__) return done(false);"
          "window.__OVIX_SHELL__.invoke('app_info').then(() => done(true), () => done(false));");
      if (ready == Value(true)) break;
    }
  }
  EXPECT_EQ(d.run_async(invoke_script("plugin:webview|set_webview_zoom", "{value: 1}")),
            Value(json::Array{Value("ok"), Value()}));
  EXPECT_EQ(d.run_async(streams), Value("1"));
}

TEST_F(ShellWindow, LocalStorageSurvivesARestart) {
  {
    Driver d(home);
    ASSERT_EQ(d.open(), "");
    EXPECT_EQ(
        d.run("localStorage.setItem('ovix-test-key', 'kept'); return localStorage.getItem('ovix-test-key');"),
        Value("kept"));
    d.close();
    ASSERT_TRUE(home.wait_instance_gone(10s));
  }
  // Closing also remembered the window's state, whole.
  auto state_file = home.root / "config" / std::string(embedded::identity().identifier) / "window-state.json";
  std::ifstream in(state_file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto state = json::parse(text);
  ASSERT_TRUE(state.ok()) << state_file << ": " << text;
  ASSERT_TRUE(state->find("width") && state->find("width")->is_int());
  EXPECT_GE(state->find("width")->as_int(), 900);
  for (auto key : {"height", "x", "y", "maximized", "visible", "decorated", "fullscreen"})
    EXPECT_NE(state->find(key), nullptr) << key;

  Driver d(home);
  ASSERT_EQ(d.open(), "");
  EXPECT_EQ(d.run("return localStorage.getItem('ovix-test-key');"), Value("kept"));
}

// The renderer variable the web process of this home's application was started with, if any.
std::optional<std::string> web_process_renderer(const Home& home) {
  const std::string marker = "HOME=" + (home.root / "home").string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || !name.starts_with("WebKitWebProces")) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> vars;
    for (std::size_t at = 0, end; at < all.size(); at = end + 1) {
      end = all.find('\0', at);
      if (end == std::string::npos) end = all.size();
      vars.push_back(all.substr(at, end - at));
    }
    if (std::find(vars.begin(), vars.end(), marker) == vars.end()) continue;
    for (const auto& v : vars)
      if (v.starts_with("WEBKIT_DISABLE_DMABUF_RENDERER=")) return v.substr(v.find('=') + 1);
    return std::string("(unset)");
  }
  return std::nullopt;
}

// The engine paints its first frame sooner and holds less memory without its DMA-BUF renderer
// here, so the shell turns it off; a user who set the variable keeps what they set.
TEST_F(ShellWindow, TurnsTheDmaBufRendererOffUnlessTheUserChose) {
  for (const char* user : {"", "0"}) {
    std::vector<std::string> env;
    for (auto& v : home.env())
      if (!v.starts_with("WEBKIT_DISABLE_DMABUF_RENDERER=")) env.push_back(v);
    if (*user) env.push_back(std::string("WEBKIT_DISABLE_DMABUF_RENDERER=") + user);
    Driver d(env);
    ASSERT_EQ(d.open(), "");
    EXPECT_EQ(web_process_renderer(home), std::optional<std::string>(*user ? user : "1")) << "user: " << user;
    d.close();
    ASSERT_TRUE(home.wait_instance_gone(10s));
  }
}

// With HOME set and empty GLib names this user's folders relative to where the program started:
// none of the application's files lands there, in a folder every user may write to; they go to
// the private temporary folder.
TEST_F(ShellWindow, WithAnEmptyHomeNothingOfOursLandsWhereItStarted) {
  const fs::path shared = home.root / "shared", system_tmp = home.root / "tmp";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
  fs::create_directories(system_tmp);
  const fs::path fallback = system_tmp / ("ovix-optimizer-" + std::to_string(::geteuid()));
  std::vector<std::string> env;
  for (auto& v : home.env())
    if (!v.starts_with("HOME=") && !v.starts_with("XDG_") && !v.starts_with("TMPDIR=")) env.push_back(v);
  env.push_back("HOME=");
  env.push_back("TMPDIR=" + system_tmp.string());
  {
    Driver d(env, shared);
    ASSERT_EQ(d.open(), "");
    EXPECT_EQ(
        d.run("localStorage.setItem('ovix-test-key', 'kept'); return localStorage.getItem('ovix-test-key');"),
        Value("kept"));
    d.close();
    EXPECT_TRUE(home.wait_instance_gone(10s, fallback));
    EXPECT_TRUE(home.wait_instance_gone(10s, shared / ".cache"));
  }
  const std::string identifier(embedded::identity().identifier);
  for (const auto& entry : fs::recursive_directory_iterator(shared))
    EXPECT_EQ(entry.path().filename().string().find(identifier), std::string::npos) << entry.path();
  EXPECT_TRUE(fs::exists(fallback / "device.json"));
  EXPECT_TRUE(fs::is_directory(fallback / "webview"));
}

// The smallest window still gives the page itself 900 x 600, whatever the title bar takes.
TEST_F(ShellWindow, AtItsMinimumSizeThePageGetsNineHundredBySixHundred) {
  Driver d(home);
  ASSERT_EQ(d.open(), "");
  d.set_window_size(400, 300);
  // The page's viewport once the window has shrunk as far as it goes.
  Value size;
  for (int i = 0; i < 60; ++i) {
    size = d.run("return [window.innerWidth, window.innerHeight];");
    if (size.is_array() && size.as_array().size() == 2 && size.as_array()[0].is_int() &&
        size.as_array()[0].as_int() < 1000)
      break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(size, Value(json::Array{Value(900), Value(600)}));
}

TEST_F(ShellWindow, SecondLaunchHandsOverAndExits) {
  Driver d(home);
  ASSERT_EQ(d.open(), "");

  Child second(OVIX_EXECUTABLE, {"--some", "argument"}, home.env());
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(10s), std::optional<int>(0)) << "the second launch ends at once";

  // The running instance is still there and its main window has the focus.
  Value focused;
  for (int i = 0; i < 40 && focused != Value(true); ++i) {
    focused = d.run("return document.hasFocus();");
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(focused, Value(true));
  EXPECT_FALSE(home.instance_lock_free());
}

}  // namespace
}  // namespace ovix
