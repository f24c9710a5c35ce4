/*
 * Takes an update from check to restart. A check asks the service with the session's token and
 * keeps what it finds as the pending offer; install downloads that offer and restarts into the
 * program it gets back, so a check must have found something first. A second slot holds the answer
 * of a remote check until the page asks for it. The free functions pass their calls to the
 * SelfUpdate in the app's state or work out where the running program is installed.
 */
#include <utility>

#include "api/client.hpp"
#include "app_update/app_update.hpp"
#include "app_update/recovery.hpp"
#include "app_update/staging.hpp"
#include "app_update/texts.hpp"
#include "core/events.hpp"
#include "core/identity.hpp"
#include "core/updater_settings.hpp"
#include "install_guard/install_guard.hpp"
#include "platform/log.hpp"
#include "platform/program.hpp"
#include "platform/runtime.hpp"
#include "platform/text.hpp"
#include "session/session.hpp"
#include "types/records_json.hpp"

namespace ovix::app_update {

namespace http = platform::http;
using Kind = UpdateError::Kind;

namespace {

// The shortest time between two progress events, except for the one that completes the download.
constexpr std::chrono::milliseconds kProgressGap{120};
constexpr std::chrono::seconds kCheckLimit{30};

// Scheme, host and port are the same, and the scheme is https.
bool same_https_origin(std::string_view a, std::string_view b) {
  auto x = http::parse_url(a);
  auto y = http::parse_url(b);
  if (!x || !y || x->scheme != "https" || y->scheme != "https") return false;
  // Host names ignore case, and a missing port equals an explicit 443.
  return text::iequals_ascii(x->host, y->host) && x->port.value_or(443) == y->port.value_or(443);
}

// The user's text; the updater's own account, which it may not show, goes to the log.
std::string logged_friendly(const UpdateError& error) {
  OVIX_LOG(warn, "ovix::app_update", "[OVIX] update failed: " + error.text);
  return friendly(error);
}

}  // namespace

// Slashes at the end of the base are dropped so that the path does not start with two. The names
// in double braces stay in the result as placeholders.
Result<std::string> endpoint(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string url = base + "/api/app/update/" + kShellKind +
                    "?current_version={{current_version}}&target={{target}}&arch={{arch}}";
  auto parts = http::parse_url(url);
  if (!parts) return fail(texts::kBadAddress);
  // Only a loopback host may do without https, since the request carries the session's token.
  if (parts->scheme != "https" && !http::is_loopback_host(parts->host)) return fail(texts::kNeedHttps);
  return url;
}

// Certificate and proxy errors keep their own text, and `other` is set into a general sentence;
// the remaining kinds give a fixed text, and their detail is only in the log.
std::string friendly(const UpdateError& error) {
  switch (error.kind) {
    case Kind::network:
    case Kind::status:
      return texts::kNetwork;
    case Kind::signature:
    case Kind::signature_decode:
      return texts::kBadSignature;
    case Kind::insecure:
      return texts::kNeedHttps;
    case Kind::certificate:
    case Kind::proxy:
      return error.text;
    case Kind::other:
      break;
  }
  return text::fill(texts::kFailedPrefix, {error.text});
}

Result<std::optional<AppUpdateInfo>> SelfUpdate::check(const AppHandle& app) {
  auto token = app.state<session::Store>().current_token();
  // Without a session there is nothing to ask with. This counts as "no update" and leaves an
  // earlier offer in place.
  if (!token) return std::optional<AppUpdateInfo>();
  const api::Service service = app.service();
  auto url = endpoint(service.base);
  if (!url) return std::move(url).take_error();

  CheckRequest request;
  request.endpoint = *url;
  request.headers = {{"Authorization", "Bearer " + *token},
                     {std::string(api::kDeviceHeader), service.device_id}};
  request.timeout = kCheckLimit;
  request.ca_file = service.ca_file;
  request.proxy = service.proxy;
  auto found = updater_.check(request);
  // A failed check returns before either slot is touched, so an offer found earlier can still be
  // installed.
  if (!found) return fail(logged_friendly(found.error()));
  // The service's answer replaces whatever a remote check held for the page.
  held_for_page_.set(std::nullopt);
  if (!*found) {
    // Drops an offer the service no longer makes; install then answers that nothing is pending.
    pending_.set(std::nullopt);
    return std::optional<AppUpdateInfo>();
  }

  Offer offer;
  // The address comes from the manifest and may name another host, which then gets neither the
  // token nor the device id.
  offer.release = **found;
  // The credentials go to the service's own origin only.
  if (same_https_origin(offer.release.url, *url)) offer.download_headers = request.headers;
  offer.ca_file = service.ca_file;
  offer.proxy = service.proxy;
  AppUpdateInfo info;
  info.version = offer.release.version;
  if (offer.release.notes && !text::is_blank(*offer.release.notes)) info.notes = offer.release.notes;
  info.force = offer.release.force;
  // Comes last because it moves the offer away, and `info` is filled from it above.
  pending_.set(std::move(offer));
  return std::optional<AppUpdateInfo>(std::move(info));
}

Result<std::optional<AppUpdateInfo>> SelfUpdate::check_for_remote(const AppHandle& app) {
  auto found = check(app);
  // Must follow check(), which empties this slot when it succeeds.
  if (found && *found) held_for_page_.set(**found);
  return found;
}

Result<std::optional<AppUpdateInfo>> SelfUpdate::check_for_page(const AppHandle& app) {
  // Reads and empties the slot in one update, so a held answer is given out once and the next call
  // asks the service again. The matching offer stays pending for install.
  auto held =
      held_for_page_.update([](std::optional<AppUpdateInfo>& h) { return std::exchange(h, std::nullopt); });
  if (held) return std::optional<AppUpdateInfo>(std::move(held));
  return check(app);
}

Result<void> SelfUpdate::install(const AppHandle& app) {
  auto offer = pending_.get();
  if (!offer) return fail(texts::kNoPending);

  // Starting one gap in the past lets the first chunk report at once.
  auto last = runtime::Clock::now() - kProgressGap;
  std::uint64_t received = 0;
  held_for_page_.set(std::nullopt);  // the page knows of an offer by the time it installs

  DownloadEvents progress;
  progress.on_chunk = [&](std::size_t chunk, std::optional<std::uint64_t> total) {
    received += chunk;
    auto now = runtime::Clock::now();
    // With chunks at 0, 50 and 130 ms, the first and third are reported. The chunk that reaches a
    // known total is reported whatever the gap, so the display can get to the end.
    if ((total && received >= *total) || now - last >= kProgressGap) {
      events::app_update_progress(app, Progress{"downloading", received, total});
      last = now;
    }
  };
  progress.on_downloaded = [&] { events::app_update_progress(app, Progress{"installing", 0, std::nullopt}); };

  auto program = updater_.download_and_install(*offer, progress);
  if (!program) return fail(logged_friendly(program.error()));
  // Cleared only after success, so a failed install can be tried again without a new check.
  pending_.set(std::nullopt);
  app.shell().restart(*program);
  return {};
}

UpdaterConfig process_updater_config() {
  auto settings = app_config::updater();
  UpdaterConfig config;
  config.pubkey = settings.pubkey;
  config.insecure_transport = settings.insecure_transport;
  config.max_package_bytes = settings.max_package_bytes;
  config.current_version = identity::kVersion;
  config.target = identity::kPlatform;
  config.arch = identity::kArch;
  // Outside a bundle the three location fields keep their defaults.
  if (auto at = installation_of(platform::executable_path())) {
    config.bundle = at->bundle;
    config.executable = at->program;
    config.running_aside = at->running_aside;
  }
  return config;
}

Result<std::optional<AppUpdateInfo>> check(const AppHandle& app) {
  return app.state<SelfUpdate>().check(app);
}

Result<std::optional<AppUpdateInfo>> check_for_remote(const AppHandle& app) {
  return app.state<SelfUpdate>().check_for_remote(app);
}

Result<std::optional<AppUpdateInfo>> check_for_page(const AppHandle& app) {
  return app.state<SelfUpdate>().check_for_page(app);
}

Result<void> install(const AppHandle& app) {
  return app.state<SelfUpdate>().install(app);
}

void restore_installed_bundle() {
  if (auto at = installation_of(platform::executable_path())) restore_bundle(*at);
}

void remove_stale_updates() {
  if (auto at = installation_of(platform::executable_path()))
    remove_stale_staging(at->bundle, at->running_aside);
}

}  // namespace ovix::app_update
