#pragma once
// The install guard: the application should run as an installed copy in /Applications.
// macOS behaviour: an executable here lies in no .app bundle, so the guard leaves it alone; its
// tests build bundles in temporary folders.
//
// A bare executable (not inside Name.app/Contents/MacOS/) is left alone. A bundle under
// /Applications removes a stale copy of itself at the canonical path and ejects the installer's
// disk images still mounted. A bundle anywhere else offers, in a dialog, to move itself (or copy
// itself, from /Volumes) into /Applications and relaunch from there.
//
// Replacing a copy in /Applications is a staged swap: the new copy is made beside the old one
// under a hidden name, the old one is renamed aside, the new one renamed into place, and only then
// is the old one deleted; any failure puts everything back. A same-named bundle whose identifier
// is not ours (or cannot be read) is never replaced.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "platform/shell.hpp"
#include "system/system.hpp"

namespace ovix::install_guard {

inline constexpr const char* kCanonicalName = "OVIX Optimizer.app";

// Everything the guard looks at, fixed when it is made.
struct Environment {
  std::filesystem::path executable;  // the running executable; empty when unknown
  std::string identifier;            // the application identifier of the build
  system::ToolPaths tools;
  std::filesystem::path applications = "/Applications";
  std::filesystem::path volumes = "/Volumes";
  std::optional<std::string> home;  // HOME when set, valid UTF-8 and not empty
  std::chrono::milliseconds detach_retry{2000};
};

// The running process's environment: its executable, and the application's identifier, tool table
// and HOME.
Environment current_environment(const AppHandle& app);

enum class Mode { move, copy };

class Guard {
 public:
  explicit Guard(Environment env) : env_(std::move(env)) {}

  const Environment& environment() const { return env_; }

  // The bundle holding the executable: its third ancestor when that ends in ".app".
  std::optional<std::filesystem::path> bundle_path() const;
  // There is a bundle and it lies under the applications folder.
  bool running_from_applications() const;
  std::filesystem::path canonical_path() const { return env_.applications / kCanonicalName; }

  // CFBundleIdentifier of the bundle's Info.plist through plutil; none when plutil fails.
  std::optional<std::string> bundle_identifier(const std::filesystem::path& bundle) const;
  // Its identifier is this application's.
  bool is_ours(const std::filesystem::path& bundle) const;

  // The place word shown in the offer for a bundle at `bundle`.
  std::string location_label(const std::filesystem::path& bundle) const;
  Mode install_mode(const std::filesystem::path& bundle) const;
  // The offer's title, message and buttons.
  platform::MessageDialog offer(const std::filesystem::path& bundle) const;

  // Moves or copies the bundle to <applications>/<its name>; the installed path or the error text.
  Result<std::filesystem::path> install(const std::filesystem::path& bundle, Mode mode) const;

  // Has the shell run `open <path>` once this process has let go of its single-instance lock,
  // and end this process with status 0.
  void relaunch_from(platform::Shell& shell, const std::filesystem::path& path) const;

  // Detaches every mounted image that holds a copy of this application. Blocking.
  void eject_installer_images() const;
  // The mount points named in `hdiutil info` output, in order.
  std::vector<std::string> mount_points(const std::string& hdiutil_info) const;

  // The whole start-up step; returns once its work is started (see the header comment).
  void ensure_installed(platform::Shell& shell) const;
  // What happens once the user has answered the offer (on the dialog's thread).
  void answer_offer(platform::Shell& shell, const std::filesystem::path& bundle, bool consent) const;

 private:
  Environment env_;
};

// Set-up's first step, for the running process.
void ensure_installed(const AppHandle& app);
// Whether the running process's bundle lies under /Applications.
bool running_from_applications();
// The running process's bundle, if any.
std::optional<std::filesystem::path> bundle_path();

}  // namespace ovix::install_guard
