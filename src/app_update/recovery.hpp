#pragma once
// Putting the application back together after an install was stopped half-way (killed, or the
// machine stopped), at start-up and before the next install.
//
// Only the swap that cannot exchange (swap.hpp) has a moment without an installed bundle: between
// its two renames, when the old bundle lies whole at its aside (staging.hpp). Then the aside goes
// back: it is the bundle that ran here, and it is whole whenever it is there, where the unpacked
// new one may be half-written by an install stopped earlier. The update is offered again.
//
// A launcher that follows a moved application may start the program from the aside itself; it
// is then the aside that goes back, and the process goes on from the installed path.
#include <filesystem>
#include <optional>

namespace ovix::app_update {

// Where the program at an executable path is installed.
struct Installation {
  std::filesystem::path bundle;   // the installed path
  std::filesystem::path program;  // the program, relative to a bundle ("Contents/MacOS/…")
  std::optional<std::filesystem::path> running_aside;  // the aside the program runs from
};

// The bundle holding `executable` (its third ancestor when that ends in ".app"), or, when that
// ancestor is an aside, the bundle it stands for. None for a program outside any bundle.
std::optional<Installation> installation_of(const std::filesystem::path& executable);

// When nothing is at the installed path, renames an aside that holds the program there (the one
// the program runs from first) unless its install still runs. Never fails.
void restore_bundle(const Installation& at);

}  // namespace ovix::app_update
