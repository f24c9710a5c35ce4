#pragma once
// The updater's part of the build-time configuration.
#include <string>
#include <vector>

namespace ovix::app_config {

struct UpdaterSettings {
  bool insecure_transport = false;
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the two-line minisign public key
};

// The updater's settings; the update check replaces the endpoint at run time.
UpdaterSettings updater();

}  // namespace ovix::app_config
