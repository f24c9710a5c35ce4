#pragma once
// The build-time configuration as the shell and the updater use it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"
#include "types/result.hpp"

namespace ovix::app_config {

struct UpdaterSettings {
  bool insecure_transport = false;
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the two-line minisign public key
};

// The updater's settings; the update check replaces the endpoint at run time.
UpdaterSettings updater();

// The shell's configuration: identity, the main window, the policy, the assets and the grants.
// Fails when a fixed text of the configuration does not parse.
Result<platform::ShellConfig> build();

// "core:event:allow-listen" -> "plugin:event|listen"; nothing for a form we do not know.
std::optional<std::string> permission_command(std::string_view permission);

}  // namespace ovix::app_config
