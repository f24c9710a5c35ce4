// The install guard's work: stale copies, installing, relaunching, ejecting images.
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "install_guard/install_guard.hpp"
#include "install_guard/paths.hpp"
#include "install_guard/texts.hpp"
#include "platform/crypto.hpp"
#include "platform/log.hpp"
#include "platform/program.hpp"
#include "platform/text.hpp"
#include "system/system.hpp"

namespace ovix::install_guard {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "ovix::install_guard";
constexpr int kDetachAttempts = 4;

// symlink_status does not follow a link, so a dangling link still counts as something in the way.
// A status that cannot be read counts as absent.
bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// A hidden name beside `target` that nothing else uses.
fs::path beside(const fs::path& target, std::string_view what) {
  // Sharing the target's folder lets install swap copies by plain renames. Four random bytes make
  // eight hex digits, so X.app with "installing" becomes ".X.app.installing-" and those digits.
  return target.parent_path() / ("." + target.filename().string() + "." + std::string(what) + "-" +
                                 crypto::to_hex(crypto::random_bytes(4)));
}

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

bool Guard::is_ours(const fs::path& bundle) const {
  // Without this, an Info.plist with an empty identifier would match a build that has none, and a
  // foreign bundle could be replaced or deleted.
  if (env_.identifier.empty()) return false;
  return bundle_identifier(bundle) == env_.identifier;
}

std::optional<std::string> Guard::bundle_identifier(const fs::path& bundle) const {
  auto plist = bundle / "Contents" / "Info.plist";
  auto out =
      system::run(env_.tools.plutil, {"-extract", "CFBundleIdentifier", "raw", "-o", "-", plist.string()});
  if (!out.success()) return std::nullopt;
  return std::string(text::trim(out.stdout_text));
}

Result<fs::path> Guard::install(const fs::path& bundle, Mode mode) const {
  auto name = bundle.filename();
  // A path ending in a slash has an empty filename, and ".." would make the destination the parent
  // of the applications folder.
  if (name.empty() || name == "." || name == "..") return fail(texts::kNoName);
  fs::path dest = env_.applications / name;

  bool replacing = exists_here(dest);
  // Checked before anything is touched, so a refusal leaves both bundles as they were.
  if (replacing && !is_ours(dest)) return fail(fill(texts::kForeignApp, {name.string()}));

  // 1. The new copy, under a hidden name beside the destination.
  fs::path staged = beside(dest, "installing");
  bool moved = false;
  if (mode == Mode::move) {
    std::error_code ec;
    fs::rename(bundle, staged, ec);
    moved = !ec;  // another volume: copy instead
  }
  // Reached in copy mode and after any failed rename. A failed ditto may leave half a tree, so
  // both error paths clear the staged name.
  if (!moved) {
    auto out = system::run(env_.tools.ditto, {"--noextattr", "--norsrc", bundle.string(), staged.string()});
    if (!out.started()) {
      remove_tree(staged);
      return fail(fill(texts::kCopyNotStarted, {out.stderr_text}));
    }
    if (!out.success()) {
      remove_tree(staged);
      return fail(fill(texts::kCopyFailed, {text::trim(out.stderr_text)}));
    }
  }
  // Needed once staging has succeeded: a moved bundle goes back to where it came from, while a
  // copy is just deleted because its source was never touched.
  auto undo_staging = [&] {
    std::error_code ec;
    if (moved)
      fs::rename(staged, bundle, ec);
    else
      remove_tree(staged);
  };

  // 2. The old copy aside, the new one in, then the old one gone.
  fs::path old;
  if (replacing) {
    old = beside(dest, "replaced");
    std::error_code ec;
    fs::rename(dest, old, ec);
    if (ec) {
      undo_staging();
      return fail(fill(texts::kCannotReplace, {ec.message()}));
    }
  }
  std::error_code ec;
  // With the old copy aside the destination name is free. On failure the old copy returns first,
  // then the staging is undone.
  fs::rename(staged, dest, ec);
  if (ec) {
    std::error_code ignored;
    if (replacing) fs::rename(old, dest, ignored);
    undo_staging();
    return fail(fill(texts::kCopyNotStarted, {ec.message()}));
  }
  if (replacing) remove_tree(old);
  // A move that fell back to copying still owes the removal of the source, and does it only now
  // that the new copy is in place. In copy mode the source stays.
  if (mode == Mode::move && !moved) remove_tree(bundle);
  return dest;
}

void Guard::relaunch_from(platform::Shell& shell, const fs::path& path) const {
  shell.relaunch(env_.tools.open, {path.string()});
}

std::vector<std::string> Guard::mount_points(const std::string& info) const {
  std::string marker = env_.volumes.string();
  // The closing slash keeps "/Volumes" from matching a path such as "/Volumes2/x".
  if (marker.empty() || marker.back() != '/') marker += '/';
  std::vector<std::string> points;
  std::size_t pos = 0;
  while (pos < info.size()) {
    std::size_t end = info.find('\n', pos);
    if (end == std::string::npos) end = info.size();
    std::string_view line(info.data() + pos, end - pos);
    pos = end + 1;
    // Everything from the marker to the line's end is the mount point, so names with spaces
    // survive: "/dev/disk4s1 ... /Volumes/My Disk" gives "/Volumes/My Disk".
    std::size_t at = line.find(marker);
    if (at == std::string_view::npos) continue;
    auto point = text::trim_end(line.substr(at));  // also drops the "\r" of "\r\n"
    if (!point.empty()) points.emplace_back(point);
  }
  return points;
}

void Guard::eject_installer_images() const {
  auto info = system::run(env_.tools.hdiutil, {"info"});
  if (!info.started()) return;
  for (const auto& point : mount_points(info.stdout_text)) {
    std::error_code ec;
    fs::directory_iterator it(point, ec), end;
    if (ec) continue;
    bool holds_copy = false;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      const auto& entry = it->path();
      // Only the top level of the image is looked at, and the extension is tested first because
      // is_ours starts a plutil process.
      if (entry.extension() == ".app" && is_ours(entry)) {
        holds_copy = true;
        break;
      }
    }
    if (!holds_copy) continue;
    // Four attempts have three pauses between them, so with the default 2000 ms an image that
    // stays busy costs about 6 seconds of waiting before it is left mounted.
    for (int attempt = 1; attempt <= kDetachAttempts; ++attempt) {
      if (system::run(env_.tools.hdiutil, {"detach", "-quiet", point}).success()) break;
      if (attempt < kDetachAttempts) std::this_thread::sleep_for(env_.detach_retry);
    }
  }
}

void Guard::ensure_installed(platform::Shell& shell) const {
  auto bundle = bundle_path();
  if (!bundle) return;
  if (is_under(*bundle, env_.applications)) {
    auto canonical = canonical_path();
    std::error_code ec;
    // The path comparison alone would miss the same folder reached by another spelling or a link,
    // and the running bundle would then be deleted as its own stale copy.
    bool same = *bundle == canonical || fs::equivalent(*bundle, canonical, ec);
    if (!same && exists_here(canonical) && is_ours(canonical)) {
      OVIX_LOG(info, kLog, "[OVIX] removing the stale copy at the canonical path");
      remove_tree(canonical);
    }
    // Ejecting blocks on hdiutil and its pauses, so it gets its own thread. That thread may
    // outlive this Guard, which can be a temporary, and so works on a copy.
    std::thread([guard = *this] { guard.eject_installer_images(); }).detach();
    return;
  }
  Guard guard = *this;
  // The callback carries its own copies of the guard and the bundle path, but only the shell's
  // address: the shell must outlive the dialog.
  shell.show_dialog(offer(*bundle), [guard, shell = &shell, bundle = *bundle](bool consent) {
    guard.answer_offer(*shell, bundle, consent);
  });
}

void Guard::answer_offer(platform::Shell& shell, const fs::path& bundle, bool consent) const {
  if (!consent) return;
  auto installed = install(bundle, install_mode(bundle));
  if (installed) {
    relaunch_from(shell, *installed);
    return;
  }
  platform::MessageDialog warning;
  warning.title = texts::kFailTitle;
  warning.message = fill(texts::kFailMessage, {installed.error()});
  // A promise cannot be copied; sharing it keeps the callback copyable and the promise alive until
  // the warning closes. The wait below holds this thread until then.
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  shell.show_dialog(warning, [closed](bool) { closed->set_value(); });
  done.wait();
}

void ensure_installed(const AppHandle& app) {
  Guard(current_environment(app)).ensure_installed(app.shell());
}

namespace {

// Where the bundle lies needs nothing of the environment but the executable.
Guard executable_only() {
  // The identifier stays empty here, so is_ours is false for every bundle; this guard serves path
  // questions only.
  Environment env;
  env.executable = platform::executable_path();
  return Guard(std::move(env));
}

}  // namespace

bool running_from_applications() {
  return executable_only().running_from_applications();
}

std::optional<std::filesystem::path> bundle_path() {
  return executable_only().bundle_path();
}

}  // namespace ovix::install_guard
