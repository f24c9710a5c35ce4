/*
 * Takes an update from the service's answer to an installed bundle. check yields a Release or
 * none; download_and_install takes an Offer holding a release, streams its package into a staging
 * folder and passes it to install_from, which verifies, unpacks and swaps. The Staging object
 * lives in download_and_install until the end, so its folder is cleared away on failure and on
 * success alike. The methods share only config_, which they do not change, and hand failures back
 * as UpdateError values.
 */
#include "app_update/updater.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>

#include "api/client.hpp"
#include "app_update/archive.hpp"
#include "app_update/minisign.hpp"
#include "app_update/recovery.hpp"
#include "app_update/staging.hpp"
#include "app_update/swap.hpp"
#include "app_update/texts.hpp"
#include "app_update/version.hpp"
#include "install_guard/install_guard.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace ovix::app_update {

namespace fs = std::filesystem;
namespace http = platform::http;
using Kind = UpdateError::Kind;

namespace {

// A package that delivers nothing for this long counts as broken off.
constexpr std::chrono::seconds kStallLimit{30};
// The trusted comment a release is signed with, as release engineers are told to write it.
constexpr const char* kReleaseComment = "OVIX Optimizer {}";

// The search resumes behind the inserted text, so a value that itself contains the placeholder is
// not expanded again. The placeholder must not be empty, since an empty one matches everywhere.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::optional<std::uint64_t> content_length(const http::Response& head) {
  auto value = head.header("content-length");
  if (!value) return std::nullopt;
  auto digits = text::trim(*value);
  std::uint64_t n = 0;
  // from_chars stops at the first character that is no digit, so the end pointer is compared too:
  // "120" gives 120, while "12a", "-5" and a number beyond 64 bits give none. None means an
  // unknown size, not a failed download.
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return n;
}

UpdateError transport_error(const http::Response& r) {
  if (r.failure == http::Failure::refused) return update_error(Kind::insecure, r.error);
  // Checking the network would not help with a certificate.
  if (auto refused = api::certificate_refused_text(r)) return update_error(Kind::certificate, *refused);
  // The specific causes are tried before the network kind, which takes whatever is left.
  if (auto proxy = api::proxy_failed_text(r)) return update_error(Kind::proxy, *proxy);
  return update_error(Kind::network, r.error.empty() ? "the request failed" : r.error);
}

struct FileClose {
  // unique_ptr does not call this for a null pointer. The result of fclose is dropped, so write
  // errors must be found before the file is closed.
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A size as the user reads it: "1 GB", "512 MB", "64 KB".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  // Gigabytes are used only for whole ones: 1536 MB stays "1536 MB". Other sizes round down, and
  // anything under 1 KB reads "1 KB" rather than "0 KB".
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GB";
  if (bytes >= kMiB) return std::to_string(bytes / kMiB) + " MB";
  return std::to_string(std::max<std::uint64_t>(1, bytes / kKiB)) + " KB";
}

// The one application bundle, "OVIX Optimizer.app", at the top of the unpacked archive.
Failed<fs::path> unpacked_bundle(const fs::path& dir, const fs::path& executable) {
  std::error_code ec;
  std::optional<fs::path> found;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // A second entry of whatever kind ends the search, hidden files included.
    if (found)
      return other_error(texts::kMoreThanBundle, "the update archive holds more than the application bundle");
    found = it->path();
  }
  // A read error also ends the loop, so it must be told apart from an empty folder before found is
  // looked at.
  if (ec) return other_error(texts::kCannotUnpack, "cannot read the unpacked update: " + ec.message());
  // The status is that of the entry itself, so a link to a bundle elsewhere is refused.
  if (!found || !fs::is_directory(fs::symlink_status(*found, ec)))
    return other_error(texts::kNoBundle, "the update archive holds no application bundle");
  if (found->filename() != install_guard::kCanonicalName)
    return other_error(texts::kWrongBundleName,
                       "the update archive's bundle is named " + found->filename().string());
  auto program = fs::symlink_status(*found / executable, ec);
  // An empty executable would name the bundle itself, so it is refused. The program must be a
  // regular file, not a link, with its owner's execute bit set, or the restart could not start it.
  if (executable.empty() || !fs::is_regular_file(program) ||
      (program.permissions() & fs::perms::owner_exec) == fs::perms::none)
    return other_error(texts::kNoProgram,
                       "the application bundle in the update has no program " + executable.string());
  return *found;
}

}  // namespace

std::string Updater::fill_placeholders(std::string url) const {
  replace_all(url, "{{current_version}}", config_.current_version);
  replace_all(url, "{{target}}", config_.target);
  replace_all(url, "{{arch}}", config_.arch);
  return url;
}

bool Updater::secure_enough(std::string_view url) const {
  if (config_.insecure_transport) return true;
  // An address that cannot be parsed counts as not secure; with insecure_transport set it is not
  // parsed at all.
  auto parts = http::parse_url(url);
  return parts && parts->scheme == "https";
}

Failed<std::optional<Release>> Updater::check(const CheckRequest& request) const {
  if (!secure_enough(request.endpoint))
    return update_error(Kind::insecure, "the update endpoint does not use https: " + request.endpoint);

  http::Request req;
  req.url = fill_placeholders(request.endpoint);
  req.headers = request.headers;
  req.headers.emplace_back("Accept", "application/json");
  req.total_timeout = request.timeout;
  req.ca_file = request.ca_file;
  req.proxy = request.proxy;
  req.max_body = config_.max_manifest_bytes;
  auto resp = http::send(req);
  // Tested before resp.ok() so that an answer over the limit is named as such and not as a
  // transport error.
  if (resp.too_large())
    return other_error(text::fill(texts::kManifestTooLarge, {size_text(config_.max_manifest_bytes)}),
                       "the update service's answer is larger than " +
                           std::to_string(config_.max_manifest_bytes) + " bytes");
  if (!resp.ok()) return transport_error(resp);
  // 204 lies within the success range below, and having no body it would fail as a manifest, so it
  // is answered first.
  if (resp.status == 204) return std::optional<Release>();
  if (resp.status < 200 || resp.status > 299)
    return other_error(text::fill(texts::kServiceStatus, {std::to_string(resp.status)}),
                       "the update service answered with status " + std::to_string(resp.status));

  auto release = read_manifest(resp.body, platform_key());
  if (!release) return update_error(Kind::other, release.error());
  if (!secure_enough(release->url))
    return update_error(Kind::insecure, "the update package's address does not use https: " + release->url);
  auto offered = parse_version(release->version);
  if (!offered)
    return other_error(texts::kBadVersion, "the offered version is not a version: " + release->version);
  auto running = parse_version(config_.current_version);
  if (!running)
    return other_error(texts::kBadOwnVersion,
                       "the running version is not a version: " + config_.current_version);
  // Equal versions count as nothing to offer: 2.1.0 offered to a running 2.1.0 compares as 0.
  if (compare(*offered, *running) <= 0) return std::optional<Release>();
  return std::optional<Release>(std::move(release).value());
}

Failed<fs::path> Updater::download_and_install(const Offer& offer, const DownloadEvents& events) const {
  // install_from dereferences config_.bundle without a test of its own and relies on this one.
  if (!config_.bundle)
    return other_error(texts::kNotInBundle, "the running program is not inside an application bundle");
  // The offer comes from the caller, so its address is tested here as well as in check.
  if (!secure_enough(offer.release.url))
    return update_error(Kind::insecure,
                        "the update package's address does not use https: " + offer.release.url);

  // Everything happens in a hidden folder beside the bundle, on the same file system. An install
  // stopped half-way may have left the bundle aside: it goes back first, then what was left goes.
  const fs::path& bundle = *config_.bundle;
  restore_bundle({bundle, config_.executable, config_.running_aside});
  // This does nothing while the bundle is missing, which is another reason for restoring it first.
  remove_stale_staging(bundle, config_.running_aside);
  // From here on each return destroys staging, and the package and unpacked files go with it.
  auto staging = Staging::create(bundle);
  if (!staging)
    return other_error(texts::kCannotPrepare, "cannot make the staging folder: " + staging.error());

  fs::path package = staging->dir() / "package";
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(package.c_str(), "wb"));
  if (!file) return other_error(texts::kCannotSave, "cannot create " + package.string());

  const std::uint64_t limit = config_.max_package_bytes;
  // A handler can only answer false to stop the transfer, so it leaves the reason in these
  // variables, which are read once stream returns.
  long bad_status = 0;
  bool write_failed = false, too_large = false;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  http::Request req;
  req.url = offer.release.url;
  req.headers = offer.download_headers;
  req.ca_file = offer.ca_file;
  req.proxy = offer.proxy;
  req.connect_timeout = std::chrono::seconds(30);
  // Unlike check, this request sets no total_timeout: the limit is on a stalled transfer, not on a
  // long one.
  req.low_speed_bytes = 1;
  req.low_speed_time = kStallLimit;
  http::StreamHandlers handlers;
  handlers.on_head = [&](const http::Response& head) {
    if (head.status < 200 || head.status > 299) {
      bad_status = head.status;
      return false;
    }
    // Without a usable length the download still starts, and on_data alone enforces the limit.
    total = content_length(head);
    too_large = total && *total > limit;
    return !too_large;
  };
  handlers.on_data = [&](std::string_view chunk) {
    // Tested before writing, so the file does not grow past the limit: with a limit of 100 and 90
    // received, a chunk of 10 is written and one of 11 stops the transfer.
    if (received + chunk.size() > limit) {
      too_large = true;
      return false;
    }
    if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
      write_failed = true;
      return false;
    }
    received += chunk.size();
    if (events.on_chunk) events.on_chunk(chunk.size(), total);
    return true;
  };
  auto resp = http::stream(req, handlers);
  // The handlers' own reasons come before resp.ok(), or a transfer they stopped could be reported
  // as a network failure.
  if (bad_status)
    return update_error(Kind::status, "the download answered with status " + std::to_string(bad_status));
  if (too_large)
    return other_error(text::fill(texts::kTooLarge, {size_text(limit)}),
                       "the update package is larger than " + std::to_string(limit) + " bytes");
  if (write_failed) return other_error(texts::kCannotSave, "cannot write " + package.string());
  if (!resp.ok()) return transport_error(resp);
  // Catches a body that does not match the announced length. When no length was announced, a short
  // package is left for the signature check to find.
  if (total && received != *total) return update_error(Kind::network, "the download ended early");
  // Bytes may still sit in the stdio buffer, so a full disk can show up only here; FileClose would
  // not report it.
  if (std::fflush(file.get()) != 0)
    return other_error(texts::kCannotSave, "cannot write " + package.string());
  // Closed before the package is synced and read again by its path.
  file.reset();
  if (auto synced = files::sync_file(package); !synced)
    return other_error(texts::kCannotSave, "cannot write " + package.string() + ": " + synced.error());
  if (events.on_downloaded) events.on_downloaded();
  // staging must outlive this call, since the new bundle is unpacked inside its folder and moved
  // out from there.
  return install_from(staging->dir(), package, offer.release);
}

Failed<fs::path> Updater::install_from(const fs::path& staging, const fs::path& package,
                                       const Release& release) const {
  auto key = minisign::decode_public_key(config_.pubkey);
  if (!key) return other_error(texts::kBadKey, "the updater's public key is unusable: " + key.error());
  auto sig = minisign::decode_signature(release.signature);
  if (!sig) return sig.error();
  // verify_file answers with an error when the signature does not fit and with nothing when it
  // does, so a value here means refusal.
  if (auto bad = minisign::verify_file(*key, *sig, package)) return *bad;
  // The trusted comment is signed and names the release: a package signed for another version
  // (an older one offered as new) is refused.
  if (sig->trusted_comment != text::fill(kReleaseComment, {release.version}))
    return update_error(Kind::signature, "the trusted comment \"" + sig->trusted_comment +
                                             "\" does not name the offered version " + release.version);

  // Only a verified package is opened.
  fs::path unpacked = staging / "unpacked";
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  if (ec) return other_error(texts::kCannotPrepare, "cannot make " + unpacked.string() + ": " + ec.message());
  if (auto done = unpack(package, unpacked); !done) return update_error(Kind::other, done.error());
  auto fresh = unpacked_bundle(unpacked, config_.executable);
  if (!fresh) return fresh.error();

  const fs::path& bundle = *config_.bundle;
  // swap_in also reports success when only the folder sync after the swap failed, since the new
  // bundle is in place by then.
  if (auto failed = swap_in(*fresh, bundle, staging)) return *failed;
  // Built from the installed path, because the path in fresh no longer holds the new bundle after
  // the swap.
  return bundle / config_.executable;
}

}  // namespace ovix::app_update
