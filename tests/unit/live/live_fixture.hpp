#pragma once
// A signed-in application (token "tok-1" in memory) against a fake HTTPS service: memory
// credential store, fake system tools (no game, sw_vers 14.5), a fake shell with a temporary data
// folder, the states set-up makes (the live task started by each test), and the live channel's log
// lines captured.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "announcements/announcements.hpp"
#include "api/remote_config.hpp"
#include "app/sign_in.hpp"
#include "app_update/app_update.hpp"
#include "booking/booking.hpp"
#include "core/app_handle.hpp"
#include "json/json.hpp"
#include "live/live.hpp"
#include "ovix_version.hpp"
#include "platform/log.hpp"
#include "report/report.hpp"
#include "session/session.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tools.hpp"
#include "support/log_sink.hpp"
#include "support/memory_credential_store.hpp"
#include "support/test_ca.hpp"
#include "system/game.hpp"

namespace ovix::test {

inline constexpr const char* kDevice = "dev-live-0001";
inline constexpr const char* kService = "app.ovix.optimizer.test";
using namespace std::chrono_literals;

// Polls `done` every 5 ms for up to `limit`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

class LiveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ca = trust_test_ca();
    tools.write_answer("sw_vers", "14.5\n");
    store = std::make_shared<MemoryCredentialStore>();
    shell.set_identifier(kService);
    shell.set_app_data_dir(tmp.path() / "data");
    std::filesystem::create_directories(tmp.path() / "data");
    ctx = std::make_shared<AppContext>();
    ctx->shell = &shell;
    ctx->sign_out = [](const AppHandle& a, std::uint64_t g) {
      sign_out(a, g);
    };  // the application's, as run() hands it down
    ctx->settings.api_base = service.base_url();
    ctx->settings.ssl_cert_file = ca;
    ctx->settings.home = (tmp.path() / "home").string();
    ctx->tools = tools.table();
    ctx->game_root = (tmp.path() / "root").string();
    app = AppHandle(ctx);
    auto made = std::make_shared<session::Store>(store, kService);
    session = &app.manage(made);
    app.manage(std::make_shared<report::Reporter>(api::Service{service.base_url(), kDevice, ca}, OVIX_VERSION,
                                                  tools.table(), made));
    app.manage(std::make_shared<announcements::ReadState>(tmp.path() / "data"));
    app.manage(std::make_shared<remote_config::LastApplied>());
    app.manage(std::make_shared<app_update::SelfUpdate>(app_update::process_updater_config()));
    app.manage(std::make_shared<SignIn>(made));
    channel = &app.manage(std::make_shared<live::Channel>());
    app.manage(std::make_shared<AppState>(kDevice, false, false));
    app.manage(std::make_shared<booking::Booking>(store, kService));
    session->save_session("tok-1", "kid@school.cn");
    app.state().current_account.set(AccountInfo{"kid@school.cn", "138****0000", std::nullopt, std::nullopt});

    service.on("POST", "/api/app/report", Reply::json(204, ""));
    service.on("POST", "/api/app/commands/result", Reply::json(200, "{}"));
    service.on("GET", "/api/app/announcements", Reply::json(200, R"({"ok":true,"announcements":[]})"));
    // A long interval keeps the periodic sync out of the way of tests that do not ask for it.
    service.on("POST", "/api/app/sync", Reply::json(200, R"({"config":{"syncSeconds":600}})"));

    log_sink.emplace([this](log::Level, std::string_view target, std::string_view message) {
      if (target != "ovix::live") return;
      std::lock_guard lock(log_mu);
      log_lines.emplace_back(message);
    });
  }

  void TearDown() override {
    channel->stop();
    log_sink.reset();
    // Let tasks started by the test reach the fakes before they go.
    std::this_thread::sleep_for(50ms);
  }

  // Starts a live task whose schedule second lasts `second`.
  void start_channel(std::chrono::milliseconds second = 10ms, std::size_t pending_limit = 256 * 1024) {
    live::Options options;
    options.timing.second = second;
    options.pending_limit = pending_limit;
    channel->start(app, options);
  }

  std::vector<std::string> logs() {
    std::lock_guard lock(log_mu);
    return log_lines;
  }
  void clear_logs() {
    std::lock_guard lock(log_mu);
    log_lines.clear();
  }
  std::size_t count_logs(const std::string& line) {
    std::size_t n = 0;
    for (const auto& l : logs()) n += l == line;
    return n;
  }

  std::size_t count_events(const std::string& name) { return shell.payloads(name).size(); }

  TempDir tmp;
  FakeTools tools;
  FakeServer service;
  FakeShell shell;
  std::shared_ptr<MemoryCredentialStore> store;
  std::shared_ptr<AppContext> ctx;
  AppHandle app;
  session::Store* session = nullptr;
  live::Channel* channel = nullptr;
  std::mutex log_mu;
  std::vector<std::string> log_lines;
  std::optional<ScopedLogSink> log_sink;
};

}  // namespace ovix::test
