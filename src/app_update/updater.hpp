#pragma once
// macOS behaviour: the package holds a .app bundle; a program here lies in no bundle, so an install
// stops with the not-in-bundle error (tests lay bundles out in temporary folders).
// The updater: asks an update endpoint for a manifest, downloads the package it names, checks
// the package's minisign signature against the configured public key, unpacks it beside the
// running bundle and swaps the new bundle in.
//
// Before anything in the package is read it must verify, and its signed trusted comment must
// name the offered version ("OVIX Optimizer 2.1.0"), so that an older release cannot be offered
// as a newer one. The package is synced once it has arrived, and the swap (swap.hpp) leaves a
// whole bundle at the installed path, or one that start-up puts back, however it stops.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_update/manifest.hpp"
#include "app_update/update_error.hpp"
#include "platform/http.hpp"

namespace ovix::app_update {

struct UpdaterConfig {
  std::string pubkey;                                        // Base64 of the two-line minisign public key
  bool insecure_transport = false;                           // allow endpoints and packages over plain http
  std::uint64_t max_package_bytes = std::uint64_t{1} << 30;  // a larger package is refused
  // A manifest is a version, notes and a signature per platform: a few kilobytes. A larger answer
  // to the check is stopped as it arrives.
  std::size_t max_manifest_bytes = 256 * 1024;
  std::string current_version;
  std::string target;  // "darwin"
  std::string arch;    // "x86_64"
  // The bundle an install replaces (none: a bare executable, which cannot be updated) and the
  // program inside it that the restart starts.
  std::optional<std::filesystem::path> bundle;
  std::filesystem::path executable;  // relative to the bundle: "Contents/MacOS/ovix-optimizer"
  // The aside of `bundle` the program runs from, when a stopped install left it running there;
  // no clean-up removes it.
  std::optional<std::filesystem::path> running_aside;
};

// One check's request; the placeholders {{current_version}}, {{target}} and {{arch}} in the
// endpoint are filled in before it is sent.
struct CheckRequest {
  std::string endpoint;
  platform::http::Headers headers;
  std::chrono::milliseconds timeout{30000};
  std::string ca_file;                                       // trust store; empty: the system's
  std::shared_ptr<const platform::proxy::Resolver> proxy{};  // which proxy; none: direct
};

// An offered release and how to fetch it.
struct Offer {
  Release release;
  // Sent with the package request (only when the package lives at the service's own origin).
  platform::http::Headers download_headers;
  std::string ca_file;  // trust store of the package request; empty: the system's
  std::shared_ptr<const platform::proxy::Resolver> proxy{};  // which proxy; none: direct
};

struct DownloadEvents {
  // Each chunk's length and the size from Content-Length when known.
  std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)> on_chunk;
  // The whole package has arrived; the signature check comes next.
  std::function<void()> on_downloaded;
};

class Updater {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}
  const UpdaterConfig& config() const { return config_; }

  // "darwin-x86_64": the manifest's key for this build.
  std::string platform_key() const { return config_.target + "-" + config_.arch; }
  // The endpoint with its placeholders filled in.
  std::string fill_placeholders(std::string url) const;

  // The release on offer, or none when the service answers 204 or offers a version that is not
  // newer than the running one.
  Failed<std::optional<Release>> check(const CheckRequest& request) const;

  // Downloads, verifies and installs; the path of the program to restart.
  Failed<std::filesystem::path> download_and_install(const Offer& offer, const DownloadEvents& events) const;

 private:
  bool secure_enough(std::string_view url) const;
  Failed<std::filesystem::path> install_from(const std::filesystem::path& staging,
                                             const std::filesystem::path& package,
                                             const Release& release) const;

  UpdaterConfig config_;
};

}  // namespace ovix::app_update
