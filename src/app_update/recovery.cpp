/*
 * Finds which bundle the running program belongs to and, if nothing stands at the installed path,
 * renames an aside back there. installation_of supplies the paths that restore_bundle works with,
 * including the aside the program may be running from. Failures are logged or passed over, so
 * start-up can go on.
 */
#include "app_update/recovery.hpp"

#include <system_error>
#include <vector>

#include "app_update/staging.hpp"
#include "install_guard/install_guard.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"

namespace ovix::app_update {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "ovix::app_update";

// Does not follow links, so a link whose target is gone still counts as something at the path.
bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// An empty program path is refused, and so is a program that is a symbolic link or lacks the
// owner's execute bit.
bool holds_program(const fs::path& bundle, const fs::path& program) {
  std::error_code ec;
  auto st = fs::symlink_status(bundle / program, ec);
  return !program.empty() && fs::is_regular_file(st) &&
         (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

std::optional<Installation> installation_of(const fs::path& executable) {
  install_guard::Environment env;
  env.executable = executable;
  if (auto bundle = install_guard::Guard(std::move(env)).bundle_path())
    return Installation{*bundle, executable.lexically_relative(*bundle), std::nullopt};
  // From "X/Contents/MacOS/prog", three steps up give X.
  fs::path top = executable.parent_path().parent_path().parent_path();
  auto owner = aside_owner(top);
  if (top.empty() || !owner || owner->bundle.extension() != ".app") return std::nullopt;
  return Installation{owner->bundle, executable.lexically_relative(top), top};
}

void restore_bundle(const Installation& at) {
  if (exists_here(at.bundle)) return;
  std::vector<fs::path> candidates;
  if (at.running_aside) candidates.push_back(*at.running_aside);
  // The running aside is already first in the list and must not be tried twice.
  for (auto& aside : asides_of(at.bundle))
    if (aside != at.running_aside) candidates.push_back(std::move(aside));
  for (const auto& aside : candidates) {
    // An aside whose install runs is that install's to put back or remove.
    if (held_by_install(aside) || !holds_program(aside, at.program)) continue;
    std::error_code ec;
    fs::rename(aside, at.bundle, ec);
    if (ec) {
      OVIX_LOG(warn, kLog, "[OVIX] cannot put " + aside.string() + " back: " + ec.message());
      continue;
    }
    // Before anything cleans up around it.
    (void)files::sync_folder(at.bundle.parent_path());
    OVIX_LOG(info, kLog, "[OVIX] put the bundle an interrupted update had moved aside back in place");
    return;
  }
}

}  // namespace ovix::app_update
