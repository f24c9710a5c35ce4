#pragma once
// The updater's part of the build-time configuration.
#include <cstdint>
#include <string>
#include <vector>

namespace ovix::app_config {

struct UpdaterSettings {
  bool insecure_transport = false;
  std::vector<std::string> endpoints;
  std::string pubkey;                   // Base64 of the two-line minisign public key
  std::uint64_t max_package_bytes = 0;  // a larger update package is refused
};

// The updater's settings; the update check replaces the endpoint at run time.
UpdaterSettings updater();

}  // namespace ovix::app_config
