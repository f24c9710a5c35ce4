#include "app_update/staging.hpp"

#include <system_error>

#include "platform/crypto.hpp"
#include "platform/log.hpp"

namespace ovix::app_update {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "ovix::app_update";
constexpr std::size_t kSuffixDigits = 8;

std::string prefix_of(const fs::path& bundle) {
  return "." + bundle.filename().string() + ".update-";
}

}  // namespace

bool is_staging_name(const fs::path& bundle, const std::string& name) {
  std::string prefix = prefix_of(bundle);
  if (name.size() != prefix.size() + kSuffixDigits || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Result<Staging> Staging::create(const fs::path& bundle) {
  std::error_code ec;
  for (int attempt = 0; attempt < 3; ++attempt) {
    fs::path dir =
        bundle.parent_path() / (prefix_of(bundle) + crypto::to_hex(crypto::random_bytes(kSuffixDigits / 2)));
    if (!fs::create_directory(dir, ec) || ec) {
      if (ec) return fail(ec.message());
      continue;  // the name is taken
    }
    // A clean-up elsewhere may have taken the new folder for a stale one before we locked it;
    // then it is gone, and we start again.
    auto lock = files::FolderLock::try_take(dir);
    if (lock && fs::is_directory(fs::symlink_status(dir, ec))) return Staging(dir, std::move(*lock));
  }
  return fail("no staging folder could be made");
}

Staging::~Staging() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void remove_stale_staging(const fs::path& bundle) {
  std::error_code ec;
  fs::path parent = bundle.parent_path();
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!is_staging_name(bundle, p.filename().string())) continue;
    std::error_code kind;
    if (!fs::is_directory(fs::symlink_status(p, kind))) continue;  // not a folder we made
    auto lock = files::FolderLock::try_take(p);
    if (!lock) continue;  // an install in progress
    std::error_code removed;
    fs::remove_all(p, removed);
    if (removed)
      OVIX_LOG(warn, kLog,
               "[OVIX] cannot remove the stale update folder " + p.string() + ": " + removed.message());
  }
}

}  // namespace ovix::app_update
