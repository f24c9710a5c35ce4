// The whole process against hostile peers: how far its peak resident memory grows (VmHWM, from
// the resident size just before the call) and how long until it answers, for the booking login
// (what the auto-connect after a sign-in runs) and the announcement list, each against an answer
// that never ends (about 64 MB/s, as fast as a slow link) and against an 80 MiB `[1,1,1,…]` with
// its Content-Length; the densest list that is just within the list's limit; and the
// 10,000-announcement answer of the demo service, which must still show. Each case runs in a process of its
// own, so that none inherits another's heap.
//
//   build/<dir>/bench/hostile/hostile_peer_bench
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "announcements/announcements.hpp"
#include "api/client.hpp"
#include "booking/booking.hpp"
#include "json/json.hpp"
#include "support/app_context.hpp"
#include "support/demo_announcements.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tools.hpp"
#include "support/memory_credential_store.hpp"
#include "support/test_ca.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using ovix::test::Reply;

struct Case {
  const char* client;  // "booking login" or "announcements"
  const char* peer;    // "endless", "80 MiB [1,1,…]" or "10,000 announcements"
};
const Case kCases[] = {
    {"booking login", "endless"},
    {"booking login", "80 MiB [1,1,…]"},
    {"announcements", "endless"},
    {"announcements", "80 MiB [1,1,…]"},
    {"announcements", "8 MiB [1,1,…]"},  // just within the list's limit: the most a peer gets in
    {"announcements", "10,000 announcements"},
};

// A field of /proc/self/status in MB.
double status_mb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0)
      return std::strtod(line.c_str() + std::string(field).size(), nullptr) / 1024;
  return -1;
}

Reply peer_reply(const std::string& peer) {
  if (peer == "endless") {
    std::string piece;
    while (piece.size() < 64 * 1024) piece += "1,";
    return Reply::endless("[", piece, 1ms);
  }
  if (peer == "80 MiB [1,1,…]") return Reply::ones(80u << 20);
  if (peer == "8 MiB [1,1,…]") return Reply::ones((8u << 20) - 1);
  return Reply::json(200, ovix::test::demo_announcements_answer(10'000));
}

int run_case(const Case& c) {
  const std::string ca = ovix::test::trust_test_ca();
  ovix::test::FakeServer server;
  ovix::test::TempDir data;
  const Reply reply = peer_reply(c.peer);
  server.on("POST", "/api/auth/login", reply);
  server.on("GET", "/api/app/announcements", reply);
  ovix::test::FakeShell shell;
  ovix::AppHandle app(ovix::test::context_with(shell));
  app.manage(std::make_shared<ovix::booking::Booking>(
      std::make_shared<ovix::test::MemoryCredentialStore>(), "bench",
      ovix::booking::Site{server.base_url(), ca, std::chrono::milliseconds(15000)}));
  ovix::announcements::ReadState read(data.path());
  const ovix::api::Service service{server.base_url(), "bench-device", ca};

  const double before = status_mb("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const auto t0 = std::chrono::steady_clock::now();
  std::string outcome;
  if (std::string(c.client) == "booking login") {
    auto r = ovix::booking::connect(app, "parent@example.com", "13800000000");
    outcome = r.ok() ? "connected" : r.error();
  } else {
    outcome = std::to_string(ovix::announcements::fetch(service, std::string("tok"), read).size()) + " items";
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-14s %-21s %9.1f %8.2f  %s\n", c.client, c.peer, status_mb("VmHWM:") - before, seconds,
              outcome.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return run_case(kCases[std::atoi(argv[1])]);
  std::printf("%-14s %-21s %9s %8s  %s\n", "client", "peer", "growth MB", "seconds", "answer");
  std::fflush(stdout);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    std::string index = std::to_string(i);
    char* args[] = {argv[0], index.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0) return 1;
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  return 0;
}
