#pragma once
// A signed-in application with a fake shell, the fake service (installer link, telemetry) over
// HTTPS on 127.0.0.1 and the fake download host, and readers for the pushed download states.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/events.hpp"
#include "download/download.hpp"
#include "download_host.hpp"
#include "json/json.hpp"
#include "ovix_version.hpp"
#include "platform/crypto.hpp"
#include "report/report.hpp"
#include "session/session.hpp"
#include "support/app_context.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tools.hpp"
#include "support/log_sink.hpp"
#include "support/memory_credential_store.hpp"
#include "support/test_ca.hpp"

namespace ovix::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Deterministic, not repetitive: a misplaced piece changes the digest.
inline std::string make_content(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& ch : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    ch = static_cast<char>(x & 0xff);
  }
  return out;
}

// The shell, with the time of each emission.
class TimedShell : public FakeShell {
 public:
  using Observer = std::function<void(const std::string& event, const std::string& payload_json)>;
  void emit(const std::string& event, const std::string& payload_json) override {
    Observer observer;
    {
      std::lock_guard lock(mu_);
      times_.push_back(std::chrono::steady_clock::now());
      observer = observer_;
    }
    if (observer) observer(event, payload_json);
    FakeShell::emit(event, payload_json);
  }
  // Runs on the emitting thread at each emission, before it is recorded.
  void set_observer(Observer observer) {
    std::lock_guard lock(mu_);
    observer_ = std::move(observer);
  }
  std::vector<std::chrono::steady_clock::time_point> times() const {
    std::lock_guard lock(mu_);
    return times_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    times_.clear();
    clear_events();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  Observer observer_;
};

// The fields of one pushed state that the tests look at.
struct Pushed {
  std::string status;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::uint64_t speed = 0;
  bool eta_null = true;
  std::optional<std::uint64_t> eta;
  std::string error;  // empty: null
  std::uint32_t resigns = 0;
};

inline std::uint64_t as_count(const json::Value* v) {
  return v->is_uint() ? v->as_uint() : static_cast<std::uint64_t>(v->as_int());
}

inline Pushed read_pushed(const std::string& payload) {
  auto v = json::parse(payload);
  EXPECT_TRUE(v.ok()) << payload;
  Pushed p;
  if (!v) return p;
  p.status = v->find("status")->as_string();
  p.received = as_count(v->find("receivedBytes"));
  p.total = as_count(v->find("totalBytes"));
  p.speed = as_count(v->find("bytesPerSecond"));
  p.eta_null = v->find("etaSeconds")->is_null();
  if (!p.eta_null) p.eta = as_count(v->find("etaSeconds"));
  if (const auto* e = v->find("error"); !e->is_null()) p.error = e->as_string();
  p.resigns = static_cast<std::uint32_t>(as_count(v->find("resignCount")));
  return p;
}

// A signed-in application over `ctx` for the service at `base` (trusted through `ca`), with the
// telemetry and a download state of its own.
inline AppHandle signed_in_app(const std::shared_ptr<AppContext>& ctx, const std::string& base,
                               const std::string& ca, download::Hooks hooks = {},
                               download::Tuning tuning = {}) {
  ctx->settings.api_base = base;
  ctx->settings.ssl_cert_file = ca;
  AppHandle app(ctx);
  auto session = std::make_shared<session::Store>(std::make_shared<MemoryCredentialStore>(), "svc");
  session->save_session("tok-1", "user@example.com");
  app.manage(session);
  app.manage(std::make_shared<report::Reporter>(api::Service{base, "dev-1", ca}, OVIX_VERSION,
                                                system::ToolPaths{}, session));
  app.manage(std::make_shared<download::Downloads>("dev-1", std::move(hooks), std::move(tuning)));
  return app;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.on("POST", "/api/app/report", Reply::json(200, R"({"ok":true})"));
    shell.set_app_data_dir(tmp.path() / "data");
    make_app();
  }

  // A fresh application context over the shell and the service, with a download state of its own
  // made with these hooks and this tuning.
  void make_app(download::Hooks hooks = {}, download::Tuning tuning = {}) {
    ctx = context_with(shell);
    app = signed_in_app(ctx, service.base_url(), ca, std::move(hooks), std::move(tuning));
  }
  download::Downloads& downloads() const { return app.state<download::Downloads>(); }

  // The service answers the installer link with this URL, name and size.
  void serve_link(const std::string& url, std::uint64_t total, const std::string& name = "game.dmg") {
    json::Value link = json::Value::object();
    link.set("url", url);
    link.set("expiresAt", 1700000000);
    link.set("ttlSeconds", 600);
    link.set("fileName", name);
    link.set("totalBytes", total);
    link.set("displayName", "Game");
    json::Value body = json::Value::object();
    body.set("ok", true);
    body.set("installer", std::move(link));
    service.on("GET", "/api/app/installer", Reply::json(200, json::write(body)));
  }

  fs::path dir() const { return tmp.path() / "data" / "downloads"; }
  fs::path final_file(const std::string& name = "game.dmg") const { return dir() / name; }
  fs::path part_file(const std::string& name = "game.dmg") const { return dir() / (name + ".part"); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  // Runs one transfer to its end (the body of the task start_download spawns).
  DownloadState run() {
    download::start(app);
    return downloads().state();
  }

  std::vector<Pushed> pushed() const {
    std::vector<Pushed> out;
    for (const auto& p : shell.payloads(std::string(events::kPushDownload.name)))
      out.push_back(read_pushed(p));
    return out;
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& p : pushed())
      if (out.empty() || out.back() != p.status) out.push_back(p.status);
    return out;
  }

  // Waits until the record satisfies `pred` (polled).
  template <class Pred>
  bool wait_state(Pred pred, std::chrono::milliseconds timeout = 5s) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (pred(downloads().state())) return true;
      std::this_thread::sleep_for(5ms);
    }
    return pred(downloads().state());
  }

  // Telemetry kinds sent to the service so far, then those still queued.
  std::vector<std::string> telemetry() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests("/api/app/report")) {
      auto v = json::parse(r.body);
      if (!v) continue;
      if (const auto* events = v->find("events"))
        for (const auto& e : events->as_array()) out.emplace_back(e.find("kind")->as_string());
    }
    for (const auto& e : app.state<report::Reporter>().queued_events()) out.push_back(e.kind);
    return out;
  }
  // How many events of `kind` were sent or queued, once `expected` were seen (or 3 s passed).
  std::size_t telemetry_count(const std::string& kind, std::size_t expected) const {
    auto count = [&] {
      auto kinds = telemetry();
      return static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), kind));
    };
    auto until = std::chrono::steady_clock::now() + 3s;
    while (count() < expected && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    return count();
  }

  const std::string ca = trust_test_ca();
  TempDir tmp;
  FakeServer service;
  TimedShell shell;
  std::shared_ptr<AppContext> ctx;
  AppHandle app;
};

}  // namespace ovix::test
