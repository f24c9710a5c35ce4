#pragma once
// The demo of the application's own service: sign-in, account, configuration, sync and live
// stream, points and check-in, announcements, the installer and the update check.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "demo.hpp"
#include "installer.hpp"

namespace ovix::demo {

struct ServiceState {
  std::mutex mu;
  // The session token; a sign-in after /demo/revoke issues a new one.
  std::string token = "demo-" + random_hex(24);
  bool revoked = false;
  std::int64_t available = 860;
  std::int64_t total = 1280;
  bool checked_in = false;
  std::int64_t streak = 3;
  std::int64_t count = 27;
  int service_port = 0;
  int booking_port = 0;
  std::string api_base;
  InstallerBody installer = kLargeInstaller;
  // --drop-installer-after N: the first whole-file download is cut after N bytes.
  std::optional<std::size_t> drop_after;
  // --announcements N: that many made-up ones instead of the samples.
  std::optional<std::size_t> announcement_count;
  std::atomic<int> nudges{0};
  // POST /demo/push: remote commands for the next sync and the maintenance notice.
  std::vector<Value> pending_commands;
  std::string maintenance;
  // POST /demo/update-manifest and /demo/update-package; no manifest: 204.
  std::string update_manifest;
  std::string update_package;
};

// The manifest that --offer-update offers from the start: a newer version with notes.
std::string demo_update_manifest(const std::string& api_base);

void serve_service(FakeServer& s, ServiceState& d, Recorder& rec);

}  // namespace ovix::demo
