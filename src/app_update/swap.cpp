#include "app_update/swap.hpp"

#include "app_update/staging.hpp"
#include "app_update/texts.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"

namespace ovix::app_update {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "ovix::app_update";

// Two renames: the installed bundle aside, the new one in. Stopped between them, the installed path
// is missing and the aside holds the old bundle whole.
std::error_code swap_by_renames(const fs::path& fresh, const fs::path& bundle, const fs::path& aside) {
  std::error_code ec;
  fs::rename(bundle, aside, ec);
  if (ec) return ec;
  fs::rename(fresh, bundle, ec);
  if (ec) {
    std::error_code ignored;
    fs::rename(aside, bundle, ignored);  // where this fails too, the next start puts it back
  }
  return ec;
}

}  // namespace

bool exchange_refused(std::error_code ec) {
  return ec == std::errc::invalid_argument || ec == std::errc::function_not_supported ||
         ec == std::errc::not_supported || ec == std::errc::operation_not_supported;
}

std::optional<UpdateError> swap_in(const fs::path& fresh, const fs::path& bundle,
                                   const fs::path& staging_dir) {
  if (auto synced = files::sync_tree(fresh); !synced)
    return other_error(texts::kCannotUnpack, "cannot write the unpacked update to disk: " + synced.error());

  const fs::path aside = aside_of(staging_dir);
  fs::path old = fresh;  // where the old bundle is once swapped
  std::error_code ec = exchange_paths(fresh, bundle);
  if (ec && exchange_refused(ec)) {
    ec = swap_by_renames(fresh, bundle, aside);
    old = aside;
  }
  if (ec) return other_error(texts::kCannotReplace, "cannot replace the application: " + ec.message());

  if (auto synced = files::sync_folder(bundle.parent_path()); !synced) {
    // The swap may not be on disk yet: the old bundle stays aside, for the next start to remove once
    // the installed one is known to be there.
    OVIX_LOG(warn, kLog, "[OVIX] cannot sync the application's folder: " + synced.error());
    if (old != aside) fs::rename(old, aside, ec);
    return std::nullopt;
  }
  fs::remove_all(old, ec);  // what is left goes at the next start
  return std::nullopt;
}

}  // namespace ovix::app_update
