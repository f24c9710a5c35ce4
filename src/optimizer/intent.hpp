#pragma once
// The remembered wish to optimize: optimize-intent.json in the application data folder.
#include <filesystem>
#include <optional>

#include "core/app_handle.hpp"

namespace ovix::optimizer {

// The file's path, or none when the shell resolves no data folder (nothing is then written).
std::optional<std::filesystem::path> intent_file(const AppHandle& app);

// True only when the file holds an object whose "wantOptimize" is a JSON bool true; a missing,
// unreadable or malformed file (a key given twice included) reads as false.
bool get_optimize_intent(const AppHandle& app);

// Replaces the file whole (temporary file, then rename); failures are ignored.
void set_optimize_intent(const AppHandle& app, bool want);

}  // namespace ovix::optimizer
