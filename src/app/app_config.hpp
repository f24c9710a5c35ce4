#pragma once
// The shell's view of the build-time configuration (the updater's is in core/updater_settings.hpp).
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/shell.hpp"

namespace ovix::app_config {

// The shell's configuration: identity, the main window, the policy, the assets and the grants.
// Fails when a fixed text of the configuration does not parse.
Result<platform::ShellConfig> build();

// "core:event:allow-listen" -> "plugin:event|listen"; nothing for a form we do not know.
std::optional<std::string> permission_command(std::string_view permission);

}  // namespace ovix::app_config
