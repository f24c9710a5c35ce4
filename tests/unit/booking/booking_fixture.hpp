#pragma once
// A fake booking platform on 127.0.0.1 (HTTPS with the test CA) reached through
// OVIX_BOOKING_SITE, an in-memory credential store, and a fake /usr/bin/open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "booking/booking.hpp"
#include "booking/store.hpp"
#include "booking/transport.hpp"
#include "json/json.hpp"
#include "platform/credential_store.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_tools.hpp"
#include "support/recording_desktop.hpp"
#include "support/test_ca.hpp"

namespace ovix::test {

inline constexpr const char* kService = "app.ovix.optimizer.test";

// Pay pages and meeting links go to the desktop's default handler: one of the test's own.
inline const RecordingDesktop& desktop = recording_desktop();

class BookingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trust_test_ca();
    ::setenv("OVIX_BOOKING_SITE", server.base_url().c_str(), 1);
    store = std::make_shared<platform::MemoryCredentialStore>();
    booking::init(store, kService);
    booking::set_request_limit(std::chrono::seconds(15));
    desktop.clear();
  }
  void TearDown() override {
    desktop.restore_handler();
    booking::init(nullptr, "");
    ::unsetenv("OVIX_BOOKING_SITE");
  }

  // Credentials held as a finished connect leaves them.
  void connect_as(const std::string& token, const std::string& email = "parent@example.com") {
    booking::save(token, email);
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

  FakeServer server;
  std::shared_ptr<platform::MemoryCredentialStore> store;
};

}  // namespace ovix::test
