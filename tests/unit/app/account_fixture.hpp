#pragma once
// A signed-out application against a fake HTTPS service and a fake booking platform: memory
// credential store, fake system tools (no game installed, sw_vers 14.5), a fake shell with a
// temporary data folder, and telemetry initialised.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/app_handle.hpp"
#include "booking/booking.hpp"
#include "json/json.hpp"
#include "report/report.hpp"
#include "session/session.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tools.hpp"
#include "support/test_ca.hpp"
#include "system/game.hpp"

namespace ovix::test {

inline constexpr const char* kDevice = "dev-0123456789abcdef";
inline constexpr const char* kService = "app.ovix.optimizer.test";

class AccountFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    trust_test_ca();
    ::setenv("OVIX_API_BASE", service.base_url().c_str(), 1);
    ::setenv("OVIX_BOOKING_SITE", booking_site.base_url().c_str(), 1);
    if (const char* home = std::getenv("HOME")) saved_home = home;
    ::setenv("HOME", (tmp.path() / "home").c_str(), 1);
    system::set_game_search_root((tmp.path() / "root").string());
    tools.write_answer("sw_vers", "14.5\n");
    tools.write_answer("open", "");
    store = std::make_shared<platform::MemoryCredentialStore>();
    session::init(store, kService);
    booking::init(store, kService);
    report::init(kDevice, "2.0.2");
    shell.set_identifier(kService);
    shell.set_app_data_dir(tmp.path() / "data");
    std::filesystem::create_directories(tmp.path() / "data");
    app = make_app(false, false);
    booking_site.on("POST", "/api/auth/login", Reply::json(200, R"({"token":"bk-1"})"));
    service.on("POST", "/api/app/report", Reply::json(204, ""));
  }

  void TearDown() override {
    // Let tasks started by the test reach the fakes before they go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    system::set_game_search_root("");
    ::unsetenv("OVIX_API_BASE");
    ::unsetenv("OVIX_BOOKING_SITE");
    if (saved_home)
      ::setenv("HOME", saved_home->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

  AppHandle make_app(bool extension, bool pinned) {
    auto ctx = std::make_shared<AppContext>();
    ctx->shell = &shell;
    AppHandle handle(ctx);
    handle.manage(std::make_shared<AppState>(kDevice, extension, pinned));
    return handle;
  }

  static std::string write(const json::Value& v) { return json::write(v); }

  // Waits until `server` has received `n` requests for `path`.
  static bool wait_count(const FakeServer& server, const std::string& path, std::size_t n) {
    for (int i = 0; i < 1000; ++i) {
      if (server.count(path) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Both follow-ups reach the service: the "login" event and a heartbeat. The two run side by
  // side, so the heartbeat may take the queued event along and be the only report.
  bool login_and_heartbeat_reported() {
    for (int i = 0; i < 1000; ++i) {
      bool saw_login = false, saw_heartbeat = false;
      for (const auto& r : service.requests("/api/app/report")) {
        if (r.body.find(R"({"kind":"login","payload":{}})") != std::string::npos) saw_login = true;
        if (r.body.find(R"("adapterId":"mock")") != std::string::npos &&
            r.body.find(R"("gameInstalled":false)") != std::string::npos)
          saw_heartbeat = true;
      }
      if (saw_login && saw_heartbeat) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TempDir tmp;
  FakeTools tools;
  ScopedTools scoped{tools};
  FakeServer service;
  FakeServer booking_site;
  FakeShell shell;
  std::shared_ptr<platform::MemoryCredentialStore> store;
  AppHandle app;
  std::optional<std::string> saved_home;
};

}  // namespace ovix::test
