// The download record and the commands' operations on it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/events.hpp"
#include "download/download.hpp"
#include "download/validator.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/opener.hpp"
#include "platform/text.hpp"

namespace ovix::download {
namespace {

constexpr const char* kFileGone = "安装包已不在原位置（可能被移动或删除），需要重新下载。";
constexpr const char* kNotAnInstaller = "该文件不是本应用可以打开的安装包（.dmg），已在 Finder 中显示。";

// The kind of file the game installs from. The desktop runs what it is handed: a disk image only
// mounts, where a launcher, a script or an application would start at once.
bool is_disk_image(const std::string& path) {
  return text::iequals_ascii(std::filesystem::path(path).extension().string(), ".dmg");
}

}  // namespace

// A copy of the record for the page, taken under the lock, pushed after it with push().
struct Downloads::Copy {
  DownloadState state;
  std::uint64_t number = 0;
};

Downloads::Downloads(std::string device_id, Hooks hooks, Tuning tuning)
    : device_id_(std::move(device_id)),
      hooks_(std::move(hooks)),
      tuning_(std::move(tuning)),
      last_emit_(now() - std::chrono::seconds(1)),
      stop_flag_(std::make_shared<std::atomic<bool>>(false)) {}

Downloads::Copy Downloads::copy_locked() {
  return Copy{record_, ++copies_taken_};
}

// Replaces the record as a forced change and pushes it.
void Downloads::reset(const AppHandle& app, DownloadState state) {
  Copy copy;
  {
    std::lock_guard lock(mu_);
    record_ = std::move(state);
    last_emit_ = now();
    copy = copy_locked();
  }
  push(app, copy);
}

void Downloads::push(const AppHandle& app, const Copy& copy) {
  if (hooks_.before_push) hooks_.before_push(copy.state);
  std::lock_guard lock(push_mu_);
  if (copy.number <= last_pushed_) return;
  last_pushed_ = copy.number;
  events::push_download(app, copy.state);
}

void Downloads::publish(const AppHandle& app, bool force, const std::function<void(DownloadState&)>& change) {
  Copy copy;
  {
    std::lock_guard lock(mu_);
    change(record_);
    const auto at = now();
    // A clock that went backwards counts as no time passed.
    const auto since = at > last_emit_ ? at - last_emit_ : Clock::duration::zero();
    if (!force && std::chrono::duration_cast<std::chrono::milliseconds>(since).count() < 250) return;
    last_emit_ = at;
    copy = copy_locked();
  }
  push(app, copy);
}

std::optional<Downloads::StopFlag> Downloads::claim_transfer() {
  std::lock_guard claim(claim_mu_);
  std::lock_guard lock(mu_);
  if (running_ || record_.status == "requesting") return std::nullopt;
  running_ = true;
  stop_reason_ = StopReason::none;
  stop_flag_ = std::make_shared<std::atomic<bool>>(false);
  return stop_flag_;
}

void Downloads::release_transfer() {
  std::lock_guard lock(mu_);
  running_ = false;
  stop_reason_ = StopReason::none;
}

std::uint32_t Downloads::resign_count() const {
  std::lock_guard lock(mu_);
  return record_.resign_count;
}

Downloads::StopReason Downloads::stop_reason() const {
  std::lock_guard lock(mu_);
  return stop_reason_;
}

DownloadState Downloads::state() const {
  std::lock_guard lock(mu_);
  return record_;
}

void Downloads::pause() {
  std::lock_guard lock(mu_);
  if (record_.status != "downloading") return;
  stop_reason_ = StopReason::pause;
  stop_flag_->store(true);
}

void Downloads::cancel(const AppHandle& app) {
  const std::filesystem::path dir = download_dir(app);
  std::lock_guard claim(claim_mu_);
  std::optional<std::string> name;
  {
    std::lock_guard lock(mu_);
    if (running_) {
      stop_reason_ = StopReason::cancel;
      stop_flag_->store(true);
      return;
    }
    name = record_.file_name;
  }
  // No start can claim the record while the claim lock is held.
  if (hooks_.before_partial_removed) hooks_.before_partial_removed();
  if (name) {
    const auto part = dir / (*name + ".part");
    std::error_code ec;
    std::filesystem::remove(part, ec);
    remove_validator(part);
  }
  reset(app, DownloadState{});
}

std::optional<std::string> Downloads::ensure_file_still_there(const AppHandle& app) {
  if (auto path = state().file_path) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(*path), ec)) return path;
  }
  DownloadState gone;
  gone.error = kFileGone;
  reset(app, std::move(gone));
  return std::nullopt;
}

std::filesystem::path download_dir(const AppHandle& app) {
  // The fallback is made only when it is needed, never beside a data folder that works.
  if (auto data = app.shell().app_data_dir()) return *data / "downloads";
  return files::private_temp_dir() / "downloads";
}

void reveal(const AppHandle& app) {
  auto path = app.state<Downloads>().ensure_file_still_there(app);
  if (!path) return;
  opener::reveal(*path);
}

void open(const AppHandle& app) {
  Downloads& downloads = app.state<Downloads>();
  if (downloads.state().status != "done") return;
  auto path = downloads.ensure_file_still_there(app);
  if (!path) return;
  if (!is_disk_image(*path)) {
    // A start that came meanwhile owns the record.
    downloads.publish(app, true, [&](DownloadState& s) {
      if (s.status == "done" && s.file_path == path) s.error = kNotAnInstaller;
    });
    opener::reveal(*path);
    return;
  }
  auto opened = opener::open(*path);
  if (!opened) OVIX_LOG(warn, "ovix::download", "[OVIX] cannot open the installer: " + opened.error());
}

}  // namespace ovix::download
