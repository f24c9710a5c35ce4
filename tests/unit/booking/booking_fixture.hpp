#pragma once
// A fake booking platform on 127.0.0.1 (HTTPS with the test CA) given to the module as its site,
// an in-memory credential store, a context with the module's state over a fake shell, and the
// desktop's default handler of the tests.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "booking/booking.hpp"
#include "booking/store.hpp"
#include "booking/transport.hpp"
#include "json/json.hpp"
#include "ovix_version.hpp"
#include "support/app_context.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tools.hpp"
#include "support/log_sink.hpp"
#include "support/memory_credential_store.hpp"
#include "support/recording_desktop.hpp"
#include "support/test_ca.hpp"

namespace ovix::test {

inline constexpr const char* kService = "app.ovix.optimizer.test";

// Pay pages and meeting links go to the desktop's default handler: one of the test's own.
inline const RecordingDesktop& desktop = recording_desktop();

class BookingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<MemoryCredentialStore>();
    init_site(server.base_url());
    desktop.clear();
  }
  void TearDown() override { desktop.restore_handler(); }

  // A fresh application context over app_shell() with a booking state of its own (credentials
  // then live in the store only), the site that the value `env` of OVIX_BOOKING_SITE names and
  // requests limited to `limit`.
  void init_site(const std::optional<std::string>& env,
                 std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    app = AppHandle(context_with(app_shell()));
    app.manage(std::make_shared<booking::Booking>(store, kService,
                                                  booking::Site{booking::site_base(env), ca, limit}));
  }
  // The shell the context is made over.
  virtual platform::Shell& app_shell() { return fake_shell; }
  booking::Booking& booking() const { return app.state<booking::Booking>(); }

  // Credentials held as a finished connect leaves them.
  void connect_as(const std::string& token, const std::string& email = "parent@example.com") {
    booking().save(token, email);
  }
  // Credentials only in the store, as after a restart.
  void stored(const std::string& token, const std::string& email = "parent@example.com") {
    store->put(kService, booking::kTokenEntry, token);
    store->put(kService, booking::kEmailEntry, email);
  }

  static json::Value parse(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? v.value() : json::Value();
  }

  const std::string ca = trust_test_ca();
  FakeServer server;
  std::shared_ptr<MemoryCredentialStore> store;
  FakeShell fake_shell;
  AppHandle app;
};

}  // namespace ovix::test
