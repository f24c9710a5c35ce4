#pragma once
// Set-up: the data folder, every module's state, the one AppState and the live task.
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_handle.hpp"

namespace ovix {

struct OptimizerKind {
  bool extension = false;  // the network-extension channel; false: the demo channel "mock"
  bool pinned = false;     // the remote configuration may not change the kind
};

// The kind that the value of OVIX_OPTIMIZER asks for (none: unset).
OptimizerKind optimizer_kind_from(const std::optional<std::string>& value);

// The control program's path: OVIX_OVIXCTL exactly as set when it is valid text (none: unset),
// else `<resource folder>/native/ovixctl`, else none.
std::optional<std::string> ovixctl_path_from(const std::optional<std::string>& value, const AppHandle& app);

// The data folder, ready before any data file is read or written: the shell's, else a private
// temporary folder; made with every folder on the way, each synced in its parent, and rid of the
// temporaries a killed write left there and in the downloads folder. A failure to make it is
// ignored: every writer then reports its own.
std::filesystem::path prepare_data_dir(const AppHandle& app);

// Runs once on the main loop before the first command; never fails.
void setup_app(const AppHandle& app, OptimizerKind kind);

}  // namespace ovix
