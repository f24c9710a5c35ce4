#pragma once
// Self-update: the update check against the service, the pending offer, and the install with
// "app-update-progress" events and a restart into the new version.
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

#include "core/app_handle.hpp"
#include "app_update/update_error.hpp"
#include "app_update/updater.hpp"
#include "types/guarded.hpp"
#include "types/records.hpp"
#include "types/result.hpp"

namespace ovix::app_update {

inline constexpr const char* kEvent = "app-update-progress";
// The path segment naming the kind of application shell.
inline constexpr const char* kShellKind = "webview";

// The check URL built from the service base (placeholders left in), or the user's error text.
Result<std::string> endpoint();
// The user's text for an updater error.
std::string friendly(const UpdateError& error);

// The check and the install with one updater and one pending offer.
class SelfUpdate {
 public:
  explicit SelfUpdate(UpdaterConfig config) : updater_(std::move(config)) {}

  // The offer, or none (no token, nothing newer); the error is the user's text.
  Result<std::optional<AppUpdateInfo>> check(const AppHandle& app);
  // Installs the pending offer and asks the shell to restart; only failures come back.
  Result<void> install(const AppHandle& app);

  std::optional<Offer> pending() const { return pending_.get(); }
  const Updater& updater() const { return updater_; }

 private:
  Updater updater_;
  Guarded<std::optional<Offer>> pending_;
};

// The process's self-update: the build's updater settings and the running bundle.
SelfUpdate& process_updates();

// check and install of the process's self-update.
Result<std::optional<AppUpdateInfo>> check(const AppHandle& app);
Result<void> install(const AppHandle& app);

// Removes what installs killed half-way left beside the running bundle. Blocking; never fails.
void remove_stale_updates();

}  // namespace ovix::app_update
