#pragma once
// Self-update: the update check against the service, the pending offer, and the install with
// progress events (events::app_update_progress) and a restart into the new version.
//
// The check asks "<service base>/api/app/update/webview?current_version=…&target=…&arch=…" with
// the bearer and device headers and a 30-second limit; an offer is held until the next check
// replaces it. The install downloads the held offer's package, verifies its minisign signature
// against the build's public key (its trusted comment must name the offered version), swaps the
// new bundle in and restarts. A package larger than the configured limit is refused.
//
// The package's host gets the bearer and device headers only when it is the service's own
// origin over https; a package address that is not https is refused; a version that is not newer
// than the running one is no offer.
#include <optional>
#include <string>
#include <string_view>

#include "app_update/update_error.hpp"
#include "app_update/updater.hpp"
#include "base/guarded.hpp"
#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "types/records.hpp"

namespace ovix::app_update {

// The path segment naming the kind of application shell.
inline constexpr const char* kShellKind = "webview";

// The check URL built from the service base (placeholders left in), or the user's error text.
Result<std::string> endpoint(std::string base);
// The user's text for an updater error.
std::string friendly(const UpdateError& error);

// The check and the install with one updater and one pending offer; set-up makes the process's
// with process_updater_config().
class SelfUpdate {
 public:
  explicit SelfUpdate(UpdaterConfig config) : updater_(std::move(config)) {}

  // The offer, or none (no token, nothing newer); the error is the user's text.
  Result<std::optional<AppUpdateInfo>> check(const AppHandle& app);
  // A remote check-update command's check. The offer it finds is also held for the page: the
  // announcement that follows prompts the page's own check, which takes it instead of asking the
  // service again. A later answer of the service, or an install, drops it.
  Result<std::optional<AppUpdateInfo>> check_for_remote(const AppHandle& app);
  // The page's check: the offer a remote check holds for it (taken once), else a check.
  Result<std::optional<AppUpdateInfo>> check_for_page(const AppHandle& app);
  // Installs the pending offer and asks the shell to restart; only failures come back.
  Result<void> install(const AppHandle& app);

  std::optional<Offer> pending() const { return pending_.get(); }
  const Updater& updater() const { return updater_; }

 private:
  Updater updater_;
  Guarded<std::optional<Offer>> pending_;
  Guarded<std::optional<AppUpdateInfo>> held_for_page_;
};

// The build's updater settings and the running bundle.
UpdaterConfig process_updater_config();

// The checks and the install of the application's SelfUpdate.
Result<std::optional<AppUpdateInfo>> check(const AppHandle& app);
Result<std::optional<AppUpdateInfo>> check_for_remote(const AppHandle& app);
Result<std::optional<AppUpdateInfo>> check_for_page(const AppHandle& app);
Result<void> install(const AppHandle& app);

// Start-up's first step: when an install stopped half-way left nothing at the installed path, puts
// the bundle it had moved aside back. Blocking but short (a listing and a rename); never fails.
void restore_installed_bundle();
// Removes what installs stopped half-way left beside the installed bundle. Blocking; never fails.
void remove_stale_updates();

}  // namespace ovix::app_update
