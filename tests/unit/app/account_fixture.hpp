#pragma once
// A signed-out application against a fake HTTPS service and a fake booking platform: memory
// credential store, fake system tools (no game installed, sw_vers 14.5), a fake shell with a
// temporary data folder, and the states set-up makes (the live channel's task not started).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "announcements/announcements.hpp"
#include "api/remote_config.hpp"
#include "app/sign_in.hpp"
#include "booking/booking.hpp"
#include "core/app_handle.hpp"
#include "json/json.hpp"
#include "live/live.hpp"
#include "ovix_version.hpp"
#include "report/report.hpp"
#include "session/session.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tools.hpp"
#include "support/memory_credential_store.hpp"
#include "support/test_ca.hpp"
#include "system/game.hpp"

namespace ovix::test {

inline constexpr const char* kDevice = "dev-0123456789abcdef";
inline constexpr const char* kService = "app.ovix.optimizer.test";

class AccountFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tools.write_answer("sw_vers", "14.5\n");
    tools.write_answer("open", "");
    store = std::make_shared<MemoryCredentialStore>();
    booking_state = make_booking();
    shell.set_identifier(kService);
    shell.set_app_data_dir(tmp.path() / "data");
    std::filesystem::create_directories(tmp.path() / "data");
    restart();
    booking_site.on("POST", "/api/auth/login", Reply::json(200, R"({"token":"bk-1"})"));
    service.on("POST", "/api/app/report", Reply::json(204, ""));
  }

  void TearDown() override {
    // Let tasks started by the test reach the fakes before they go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // A fresh start of the application: new states over the same credential store and data folder,
  // in a new context.
  void restart() {
    session = std::make_shared<session::Store>(store, kService);
    reporter = std::make_shared<report::Reporter>(api::Service{service.base_url(), kDevice, ca}, OVIX_VERSION,
                                                  tools.table(), session);
    read_state = std::make_shared<announcements::ReadState>(tmp.path() / "data");
    last_config = std::make_shared<remote_config::LastApplied>();
    sign_in = std::make_shared<SignIn>(session);
    channel = std::make_shared<live::Channel>();
    ctx = make_context();
    app = make_app(ctx, false, false);
  }

  // The context run() would make: the fake service, the test CA, a HOME, the fake tools and a
  // game search root of the test's own.
  std::shared_ptr<AppContext> make_context() {
    auto c = std::make_shared<AppContext>();
    c->shell = &shell;
    c->sign_out = [](const AppHandle& a, std::uint64_t g) {
      sign_out(a, g);
    };  // the application's, as run() hands it down
    c->settings.api_base = service.base_url();
    c->settings.booking_site = booking_site.base_url();
    c->settings.home = (tmp.path() / "home").string();
    c->settings.ssl_cert_file = ca;
    c->tools = tools.table();
    c->game_root = (tmp.path() / "root").string();
    return c;
  }
  // Every context of a test shares the fixture's states but its AppState.
  AppHandle make_app(std::shared_ptr<AppContext> c, bool extension, bool pinned) {
    AppHandle handle(std::move(c));
    handle.manage(session);
    handle.manage(reporter);
    handle.manage(read_state);
    handle.manage(last_config);
    handle.manage(sign_in);
    handle.manage(channel);
    handle.manage(std::make_shared<AppState>(kDevice, extension, pinned));
    handle.manage(booking_state);  // one process: every context of the test shares it
    return handle;
  }
  AppHandle make_app(bool extension, bool pinned) { return make_app(make_context(), extension, pinned); }
  std::shared_ptr<booking::Booking> make_booking() {
    return std::make_shared<booking::Booking>(store, kService, booking::Site{booking_site.base_url(), ca});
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

  const std::string ca = trust_test_ca();
  TempDir tmp;
  FakeTools tools;
  FakeServer service;
  FakeServer booking_site;
  FakeShell shell;
  std::shared_ptr<MemoryCredentialStore> store;
  std::shared_ptr<session::Store> session;
  std::shared_ptr<report::Reporter> reporter;
  std::shared_ptr<announcements::ReadState> read_state;
  std::shared_ptr<remote_config::LastApplied> last_config;
  std::shared_ptr<SignIn> sign_in;
  std::shared_ptr<live::Channel> channel;
  std::shared_ptr<booking::Booking> booking_state;  // the contexts' made by make_app
  std::shared_ptr<AppContext> ctx;                  // app's
  AppHandle app;
};

}  // namespace ovix::test
