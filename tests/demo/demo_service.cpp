// A stand-alone demo of the service and of the booking platform on 127.0.0.1, with sample data:
// one account, announcements, points and rewards, a configuration whose probe targets are on
// this machine, an installer file, and a booking platform whose lessons, orders, pay pages,
// bookings and stored-value card follow what the user does. scripts/run starts it for people
// trying the application; the end-to-end tests start it with --record to see what the
// application sent.
//
//   ovix-demo-service [--https] [--booking-http] [--offer-update] [--record FILE] [--ready FILE]
//                     [--small-installer] [--drop-installer-after BYTES] [--announcements N] [--slots N]
//
// --https serves both over HTTPS with a certificate authority made at start (only whoever is
// handed its file trusts it); --booking-http keeps the booking platform on plain http, which the
// default browser opens without that file. --offer-update makes the update check offer a newer
// demo version from the start. The installer file is 320 MiB sent at 16 MiB/s, so that a download
// can be paused, resumed (also after a restart) and cancelled; --small-installer makes it 4 MiB at
// 8 MiB/s for the end-to-end tests. --announcements N and --slots N replace the sample announcements and
// lessons with N made-up ones (every lesson on Monday), for measuring long lists.
//
// Once both servers listen it prints (and writes to --ready FILE) lines "key=value": api, booking,
// account, phone, installer (its file name, size and pace), and with --https ca (the CA to trust),
// cert (the servers' certificate) and key (its private key, for a test's own servers beside these).
// It runs until SIGINT or SIGTERM.
// Control endpoints for tests: POST /demo/revoke refuses the session token from then on (a new
// sign-in gets a new one); POST /demo/push {"commands": [...], "maintenance": "..."} queues remote
// commands for the next sync and sets the maintenance notice (both nudge the open event streams);
// POST /demo/update-manifest {...} makes the update check offer that manifest ({} withdraws it),
// and POST /demo/update-package (raw bytes) is what GET /files/update.tar.gz serves. On the booking
// platform, POST /demo/expire-login refuses the booking token issued so far; the site's pages
// (/quick, /promise) report what they could reach to POST /demo/site-report, which is only recorded.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "booking_platform.hpp"
#include "service.hpp"
#include "support/test_ca.hpp"

namespace {

using namespace std::chrono_literals;
using ovix::demo::FakeServer;

std::atomic<bool> g_stop{false};
void on_signal(int) {
  g_stop = true;
}

}  // namespace

int main(int argc, char** argv) {
  bool https = false, booking_http = false, offer_update = false, small_installer = false;
  std::string record_path, ready_path;
  std::optional<std::size_t> drop_after, announcement_count, slot_count;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--https") {
      https = true;
    } else if (a == "--booking-http") {
      booking_http = true;
    } else if (a == "--offer-update") {
      offer_update = true;
    } else if (a == "--small-installer") {
      small_installer = true;
    } else if (a == "--record" && i + 1 < argc) {
      record_path = argv[++i];
    } else if (a == "--ready" && i + 1 < argc) {
      ready_path = argv[++i];
    } else if (a == "--drop-installer-after" && i + 1 < argc) {
      drop_after = std::stoul(argv[++i]);
    } else if (a == "--announcements" && i + 1 < argc) {
      announcement_count = std::stoul(argv[++i]);
    } else if (a == "--slots" && i + 1 < argc) {
      slot_count = std::stoul(argv[++i]);
    } else {
      std::cerr << "usage: ovix-demo-service [--https] [--booking-http] [--offer-update] [--record FILE]"
                   " [--ready FILE] [--small-installer] [--drop-installer-after BYTES] [--announcements N]"
                   " [--slots N]\n";
      return 2;
    }
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGPIPE, SIG_IGN);

  ovix::demo::Recorder recorder(record_path);
  ovix::demo::ServiceState service_state;
  service_state.installer = small_installer ? ovix::demo::kSmallInstaller : ovix::demo::kLargeInstaller;
  service_state.drop_after = drop_after;
  service_state.announcement_count = announcement_count;
  FakeServer service(https ? FakeServer::Mode::https : FakeServer::Mode::http);
  FakeServer booking(https && !booking_http ? FakeServer::Mode::https : FakeServer::Mode::http);
  service_state.service_port = service.port();
  service_state.booking_port = booking.port();
  service_state.api_base = service.base_url();
  if (offer_update) service_state.update_manifest = ovix::demo::demo_update_manifest(service.base_url());
  ovix::demo::serve_service(service, service_state, recorder);
  ovix::demo::BookingPlatform platform(slot_count);
  platform.serve(booking, recorder);

  std::ostringstream info;
  info << "api=" << service.base_url() << "\n"
       << "booking=" << booking.base_url() << "\n"
       << "account=" << ovix::demo::kAccount << "\n"
       << "phone=" << ovix::demo::kPhone << "\n"
       << "installer=" << ovix::demo::describe(service_state.installer) << "\n";
  if (https)
    info << "ca=" << ovix::test::TestCa::shared().ca_cert.string() << "\n"
         << "cert=" << ovix::test::TestCa::shared().server_cert.string() << "\n"
         << "key=" << ovix::test::TestCa::shared().server_key.string() << "\n";
  if (!ready_path.empty()) {
    // Written whole, then renamed, so a reader never sees half of it.
    std::string tmp = ready_path + ".tmp";
    {
      std::ofstream out(tmp);
      out << info.str();
    }
    std::filesystem::rename(tmp, ready_path);
  }
  std::cout << info.str() << std::flush;

  while (!g_stop) std::this_thread::sleep_for(100ms);
  service.stop();
  booking.stop();
  return 0;
}
