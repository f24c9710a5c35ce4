#include "download/record.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/events.hpp"
#include "download/download.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/opener.hpp"

namespace ovix::download {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kFileGone = "安装包已不在原位置（可能被移动或删除），需要重新下载。";

struct Dl {
  DownloadState download_state;
  std::string download_device_id;
  Clock::time_point last_emit;
  record::StopFlag stop_flag;
  bool running = false;
  record::StopReason stop_reason = record::StopReason::none;
  Hooks hooks;
  Tuning tuning;
};

// Taken before dl_mutex by a start's claim and by a cancel's removal of the partial file, so that
// no transfer takes the file's size and then loses the file; dl_mutex itself is held only to copy
// the record, never across the disk, so the page's at-once commands never wait on it.
std::mutex claim_mutex;
std::mutex dl_mutex;
std::optional<Dl> dl;
// Numbers the copies taken for the page, in the record's order (under dl_mutex).
std::uint64_t copies_taken = 0;

// Pushes go out one at a time, and a copy older than one already pushed is dropped: the copies
// are taken under the record's lock but pushed after it, so a late push (a cancel's idle state
// behind a start that ran to its end) must not be the page's last word.
std::mutex push_mutex;
std::uint64_t last_pushed = 0;

Clock::time_point now_of(const Tuning& tuning) {
  return tuning.clock ? tuning.clock() : Clock::now();
}

// A copy of the state for the page, taken under the lock, pushed after it with push().
struct Copy {
  DownloadState state;
  std::uint64_t number = 0;
  std::function<void(const DownloadState&)> before_push;
};

Copy copy_locked() {
  return Copy{dl->download_state, ++copies_taken, dl->hooks.before_push};
}

// Replaces the state as a forced change; the caller holds the lock and pushes the copy after it.
Copy reset_locked(DownloadState state) {
  dl->download_state = std::move(state);
  dl->last_emit = now_of(dl->tuning);
  return copy_locked();
}

void push(const AppHandle& app, const Copy& copy) {
  if (copy.before_push) copy.before_push(copy.state);
  std::lock_guard lock(push_mutex);
  if (copy.number <= last_pushed) return;
  last_pushed = copy.number;
  events::push_download(app, copy.state);
}

}  // namespace

namespace record {

DownloadState idle_state() {
  return DownloadState{};
}

void publish(const AppHandle& app, bool force, const std::function<void(DownloadState&)>& change) {
  Copy copy;
  {
    std::lock_guard lock(dl_mutex);
    if (!dl) return;
    change(dl->download_state);
    const auto now = now_of(dl->tuning);
    // A clock that went backwards counts as no time passed.
    const auto since = now > dl->last_emit ? now - dl->last_emit : Clock::duration::zero();
    if (!force && std::chrono::duration_cast<std::chrono::milliseconds>(since).count() < 250) return;
    dl->last_emit = now;
    copy = copy_locked();
  }
  push(app, copy);
}

std::optional<Claim> claim_transfer() {
  std::lock_guard claim(claim_mutex);
  std::lock_guard lock(dl_mutex);
  if (!dl || dl->running || dl->download_state.status == "requesting") return std::nullopt;
  dl->running = true;
  dl->stop_reason = StopReason::none;
  dl->stop_flag = std::make_shared<std::atomic<bool>>(false);
  return Claim{dl->download_device_id, dl->stop_flag, dl->hooks, dl->tuning};
}

void release_transfer() {
  std::lock_guard lock(dl_mutex);
  if (!dl) return;
  dl->running = false;
  dl->stop_reason = StopReason::none;
}

std::uint32_t resign_count() {
  std::lock_guard lock(dl_mutex);
  return dl ? dl->download_state.resign_count : 0;
}

StopReason stop_reason() {
  std::lock_guard lock(dl_mutex);
  return dl ? dl->stop_reason : StopReason::none;
}

}  // namespace record

void init(const std::string& device_id, Hooks hooks, Tuning tuning) {
  Dl fresh;
  fresh.download_device_id = device_id;
  fresh.hooks = std::move(hooks);
  fresh.tuning = tuning;
  fresh.last_emit = now_of(tuning) - std::chrono::seconds(1);
  fresh.stop_flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(dl_mutex);
  dl = std::move(fresh);
}

DownloadState get_state() {
  std::lock_guard lock(dl_mutex);
  return dl ? dl->download_state : record::idle_state();
}

std::filesystem::path download_dir(const AppHandle& app) {
  return app.shell().app_data_dir().value_or(files::private_temp_dir()) / "downloads";
}

void pause() {
  std::lock_guard lock(dl_mutex);
  if (!dl || dl->download_state.status != "downloading") return;
  dl->stop_reason = record::StopReason::pause;
  dl->stop_flag->store(true);
}

void cancel(const AppHandle& app) {
  const std::filesystem::path dir = download_dir(app);
  std::lock_guard claim(claim_mutex);
  std::optional<std::string> name;
  std::function<void()> before_removed;
  {
    std::lock_guard lock(dl_mutex);
    if (!dl) return;
    if (dl->running) {
      dl->stop_reason = record::StopReason::cancel;
      dl->stop_flag->store(true);
      return;
    }
    name = dl->download_state.file_name;
    before_removed = dl->hooks.before_partial_removed;
  }
  // No start can claim the record while the claim lock is held.
  if (before_removed) before_removed();
  if (name) {
    std::error_code ec;
    std::filesystem::remove(dir / (*name + ".part"), ec);
  }
  Copy copy;
  {
    std::lock_guard lock(dl_mutex);
    if (!dl) return;
    copy = reset_locked(record::idle_state());
  }
  push(app, copy);
}

std::optional<std::string> ensure_file_still_there(const AppHandle& app) {
  std::optional<std::string> path;
  {
    std::lock_guard lock(dl_mutex);
    if (dl) path = dl->download_state.file_path;
  }
  if (path) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(*path), ec)) return path;
  }
  DownloadState gone = record::idle_state();
  gone.error = kFileGone;
  Copy copy;
  {
    std::lock_guard lock(dl_mutex);
    if (!dl) return std::nullopt;
    copy = reset_locked(std::move(gone));
  }
  push(app, copy);
  return std::nullopt;
}

void reveal(const AppHandle& app) {
  auto path = ensure_file_still_there(app);
  if (!path) return;
  opener::reveal(*path);
}

void open(const AppHandle& app) {
  {
    std::lock_guard lock(dl_mutex);
    if (!dl || dl->download_state.status != "done") return;
  }
  auto path = ensure_file_still_there(app);
  if (!path) return;
  auto opened = opener::open(*path);
  if (!opened) OVIX_LOG(warn, "ovix::download", "[OVIX] cannot open the installer: " + opened.error());
}

}  // namespace ovix::download
