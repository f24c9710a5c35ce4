/*
 * Works out from names and locks alone which install each hidden entry beside a bundle belongs to.
 * A name yields the bundle and the staging folder, and the lock on that folder tells whether its
 * install still runs. Staging::create makes and locks a folder, its destructor deletes it, and
 * remove_stale_staging sweeps up what stopped installs left. Nothing is remembered between calls:
 * each one reads the parent folder afresh.
 */
#include "app_update/staging.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "platform/crypto.hpp"
#include "platform/log.hpp"

namespace ovix::app_update {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "ovix::app_update";
constexpr std::size_t kSuffixDigits = 8;
constexpr std::string_view kMark = ".update-";
constexpr std::string_view kAsideSuffix = ".previous";

std::string prefix_of(const fs::path& bundle) {
  return "." + bundle.filename().string() + std::string(kMark);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is no folder here; a path that
  // cannot be read is none either.
  return fs::is_directory(fs::symlink_status(p, ec));
}

bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // equivalent matches two spellings of one folder; when it fails, for instance on a missing path,
  // it answers false.
  return a == b || fs::equivalent(a, b, ec);
}

void remove_logged(const fs::path& p, const char* what) {
  std::error_code removed;
  fs::remove_all(p, removed);
  if (removed)
    OVIX_LOG(
        warn, kLog,
        "[OVIX] cannot remove the stale " + std::string(what) + " " + p.string() + ": " + removed.message());
}

}  // namespace

bool is_staging_name(const fs::path& bundle, const std::string& name) {
  std::string prefix = prefix_of(bundle);
  // The exact length keeps asides out: for "App.app" the prefix has 16 characters, so a staging
  // name has 24 and its aside 33.
  if (name.size() != prefix.size() + kSuffixDigits || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

fs::path aside_of(const fs::path& staging_dir) {
  fs::path aside = staging_dir;
  aside += std::string(kAsideSuffix);
  return aside;
}

std::optional<AsideOf> aside_owner(const fs::path& path) {
  std::string name = path.filename().string();
  if (!name.ends_with(kAsideSuffix)) return std::nullopt;
  std::string staging = name.substr(0, name.size() - kAsideSuffix.size());
  // More than 17 characters leaves at least one for the bundle's name and keeps the subtraction
  // below from wrapping round.
  if (staging.size() <= 1 + kMark.size() + kSuffixDigits || staging.front() != '.') return std::nullopt;
  // ".App.app.update-0a1b2c3d" has 24 characters; 24 - 1 - 8 - 8 = 7 gives "App.app". The cut goes
  // by length alone, so is_staging_name then checks the mark and the digits.
  fs::path bundle = path.parent_path() / staging.substr(1, staging.size() - 1 - kMark.size() - kSuffixDigits);
  if (!is_staging_name(bundle, staging)) return std::nullopt;
  return AsideOf{bundle, path.parent_path() / staging};
}

std::vector<fs::path> asides_of(const fs::path& bundle) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(bundle.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    auto owner = aside_owner(it->path());
    if (owner && owner->bundle.filename() == bundle.filename() && is_folder(it->path()))
      found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool held_by_install(const fs::path& aside) {
  auto owner = aside_owner(aside);
  return owner && is_folder(owner->staging_dir) && !files::FolderLock::try_take(owner->staging_dir);
}

Result<Staging> Staging::create(const fs::path& bundle) {
  std::error_code ec;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each random byte becomes two digits, hence half of kSuffixDigits.
    fs::path dir =
        bundle.parent_path() / (prefix_of(bundle) + crypto::to_hex(crypto::random_bytes(kSuffixDigits / 2)));
    if (!fs::create_directory(dir, ec) || ec) {
      if (ec) return fail(ec.message());
      continue;  // the name is taken
    }
    // A clean-up elsewhere may have taken the new folder for a stale one before we locked it;
    // then it is gone, and we start again.
    auto lock = files::FolderLock::try_take(dir);
    if (lock && is_folder(dir)) return Staging(dir, std::move(*lock));
  }
  return fail("no staging folder could be made");
}

Staging::~Staging() {
  // A moved-from Staging has an empty path and owns no folder.
  if (dir_.empty()) return;
  std::error_code ec;
  // Members are destroyed after this body, so lock_ is still there while the folder is deleted.
  fs::remove_all(dir_, ec);
}

void remove_stale_staging(const fs::path& bundle, const std::optional<fs::path>& keep) {
  std::error_code ec;
  // Without the installed bundle, what lies here may be the only copy of the application.
  if (!fs::exists(fs::symlink_status(bundle, ec))) return;
  for (const auto& aside : asides_of(bundle))
    if (!(keep && same_path(aside, *keep)) && !held_by_install(aside)) remove_logged(aside, "old bundle");
  for (fs::directory_iterator it(bundle.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!is_staging_name(bundle, p.filename().string())) continue;
    if (!is_folder(p)) continue;  // not a folder we made
    // The lock stays in scope until the removal below is over.
    auto lock = files::FolderLock::try_take(p);
    if (!lock) continue;  // an install in progress
    remove_logged(p, "update folder");
  }
}

}  // namespace ovix::app_update
