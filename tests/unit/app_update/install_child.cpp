// One install in a process of its own, for the tests that kill it or fail its calls part-way:
//
//   install_child BUNDLE PUBKEY URL SIGNATURE VERSION CA_FILE
//
// Exits 0 once the new bundle is in place, 1 with the updater's account on standard error.
#include <cstdio>

#include "app_update/updater.hpp"

// The tests run this program under strace, and LeakSanitizer cannot work under a tracer: in a
// sanitizer build it would fail every run at exit.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

int main(int argc, char** argv) {
  using namespace ovix::app_update;
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s BUNDLE PUBKEY URL SIGNATURE VERSION CA_FILE\n", argv[0]);
    return 2;
  }
  UpdaterConfig config;
  config.bundle = argv[1];
  config.executable = "Contents/MacOS/ovix-optimizer";
  config.pubkey = argv[2];
  Offer offer;
  offer.release.url = argv[3];
  offer.release.signature = argv[4];
  offer.release.version = argv[5];
  offer.ca_file = argv[6];
  auto installed = Updater(config).download_and_install(offer, {});
  if (!installed) {
    std::fprintf(stderr, "%s\n", installed.error().text.c_str());
    return 1;
  }
  return 0;
}
