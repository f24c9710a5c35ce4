/*
 * Fetches the announcement list from the service and marks each item read when its id and
 * updatedAt form a key in the stored read state. A mark loads the keys, appends, and saves: the
 * save replaces the copy in memory, then asks a background writer to bring the file up to date.
 * marks_mu_ is the outer lock, taken before keys_mu_ or disk_mu_; those two are never held
 * together, and no file access happens under either.
 */
#include "announcements/announcements.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "api/client.hpp"
#include "core/events.hpp"
#include "json/json.hpp"
#include "json/read.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/text.hpp"

namespace ovix::announcements {
namespace {

constexpr const char* kWriteFailed = "[OVIX] 公告已读状态写入失败：{}";
constexpr const char* kReadRefused = "[OVIX] 公告已读状态文件无法读取，按全部未读处理：{}";

// 300 keys of the longest form, every byte written as a \u escape, stay below this.
constexpr std::size_t kFileLimit = 256 * 1024;

bool contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The keys for lookups, so each item is checked in constant time; the views point into `keys`,
// which must outlive the set.
std::unordered_set<std::string_view> key_set(const std::vector<std::string>& keys) {
  std::unordered_set<std::string_view> set;
  set.reserve(keys.size());
  for (const auto& k : keys) set.insert(k);
  return set;
}

}  // namespace

ReadState::ReadState(const std::filesystem::path& data_dir) : file_(data_dir / kFileName) {}

ReadState::~ReadState() {
  flush();
}

std::vector<std::string> ReadState::read_state_file() const {
  auto read = files::read_file(file_, kFileLimit);
  // Only a refused read is logged; other failed reads, and bytes that do not decode as an array of
  // strings, quietly give no keys.
  if (read.refused()) OVIX_LOG(warn, "ovix_lib::announcements", text::fill(kReadRefused, {read.reason}));
  if (!read.ok()) return {};
  auto keys = json::decode<std::vector<std::string>>(read.bytes);
  if (!keys) return {};
  std::erase_if(*keys, [](const std::string& k) { return !well_formed_key(k); });
  return std::move(*keys);
}

void ReadState::write_state() {
  std::optional<std::vector<std::string>> keys;
  {
    std::lock_guard lock(keys_mu_);
    // A copy taken under the lock, so the slow file write below holds up neither loads nor saves.
    keys = keys_;
  }
  if (!keys) return;
  json::Array array;
  array.reserve(keys->size());
  for (auto& k : *keys) array.emplace_back(std::move(k));
  if (auto written = files::write_atomic(file_, json::write(json::Value(std::move(array)))); !written)
    OVIX_LOG(warn, "ovix_lib::announcements", text::fill(kWriteFailed, {written.error()}));
}

void ReadState::run_writer() {
  for (;;) {
    {
      std::lock_guard lock(disk_mu_);
      if (!dirty_) {
        // Cleared under the same lock as the dirty_ check: a request either is seen by this writer
        // or finds writing_ false and posts a new one. Notifying with the lock held keeps flush,
        // and so the destructor, from returning before notify_all is done.
        writing_ = false;
        disk_cv_.notify_all();
        return;
      }
      // Cleared before the state is copied, so a save that arrives during the write sets it again
      // and gets another round; cleared afterwards, that save could be lost.
      dirty_ = false;
    }
    write_state();
  }
}

void ReadState::request_write() {
  {
    std::lock_guard lock(disk_mu_);
    dirty_ = true;
    // The running writer checks dirty_ before it stops, so it picks this request up.
    if (writing_) return;
    writing_ = true;
  }
  // The destructor waits for the writer, so `this` outlives it.
  runtime::post_blocking([this] { run_writer(); });
}

void ReadState::flush() {
  std::unique_lock lock(disk_mu_);
  // Waiting for writing_ alone is enough: a request sets both flags in one step, and the writer
  // stops only when dirty_ is false. A failed write also ends the wait.
  disk_cv_.wait(lock, [this] { return !writing_; });
}

std::string read_key(std::int64_t id, const std::string& updated_at) {
  return std::to_string(id) + "@" + updated_at;
}

// Splits at the first "@", so the updatedAt may itself contain one. "12@T" passes; "012@T" parses
// as 12, which is written back as "12" and does not match, so it is refused, as are an empty id
// and one beyond 64 bits.
bool well_formed_key(std::string_view key) {
  const auto at = key.find('@');
  if (at == std::string_view::npos || key.size() - at - 1 > kMaxUpdatedAt) return false;
  const std::string_view id = key.substr(0, at);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  // Exactly as read_key writes it: no sign but "-", no leading zeros.
  return ec == std::errc() && end == id.data() + id.size() && std::to_string(n) == id;
}

AnnouncementItem to_item(const api::ServerAnnouncement& a,
                         const std::unordered_set<std::string_view>& read_keys) {
  AnnouncementItem item;
  item.id = a.id;
  item.title = a.title;
  item.body = a.body;
  // An unknown format falls back to markdown and an unknown level to info, so the page gets only
  // these fixed values.
  item.format = a.format == "html" ? "html" : "markdown";
  item.level = (a.level == "critical" || a.level == "warn") ? a.level : "info";
  item.updated_at = a.updated_at;
  // The key includes updatedAt, so an announcement whose updatedAt changes counts as unread again.
  item.read = read_keys.contains(read_key(a.id, a.updated_at));
  return item;
}

std::vector<AnnouncementItem> fetch(const api::Service& service, const std::optional<std::string>& token,
                                    ReadState& read_state) {
  std::vector<api::ServerAnnouncement> list;
  auto reply = api::get(service, "/api/app/announcements", token, service.limits.announcements);
  if (reply.ok()) {
    auto decoded = json::decode<api::AnnResp>(reply.body);
    if (decoded && decoded->ok) list = std::move(decoded->announcements);
  }
  // Loaded after the request, so marks made while it ran still count.
  auto keys = read_state.load_read();
  auto read = key_set(keys);
  std::vector<AnnouncementItem> items;
  items.reserve(list.size());
  for (const auto& a : list) items.push_back(to_item(a, read));
  return items;
}

void fetch_and_push(const AppHandle& app, const std::string& token) {
  events::push_announcements(app, fetch(app.service(), token, app.state<ReadState>()));
}

std::vector<std::string> ReadState::load_read() {
  {
    std::lock_guard lock(keys_mu_);
    // An empty list counts as loaded; only an unset optional leads to the file.
    if (keys_) return *keys_;
  }
  // Read without keys_mu_, so a slow disk does not block a save.
  auto keys = read_state_file();
  std::lock_guard lock(keys_mu_);
  // A save (or another load) that finished meanwhile holds the newer keys: keep those.
  if (!keys_) keys_ = keys;
  return *keys_;
}

void ReadState::save_read(std::vector<std::string> keys) {
  // Drops from the front, where the oldest keys are: of 305 keys the first 5 go.
  if (keys.size() > kMaxKeys) keys.erase(keys.begin(), keys.end() - static_cast<std::ptrdiff_t>(kMaxKeys));
  {
    std::lock_guard lock(keys_mu_);
    keys_ = std::move(keys);
  }
  request_write();
}

void ReadState::mark_read(std::int64_t id, const std::string& updated_at) {
  if (updated_at.size() > kMaxUpdatedAt) return;
  // load_read and save_read take keys_mu_ themselves, so it must not be held here.
  std::lock_guard marks(marks_mu_);
  auto keys = load_read();
  std::string key = read_key(id, updated_at);
  if (contains(keys, key)) return;
  keys.push_back(std::move(key));
  save_read(std::move(keys));
}

void ReadState::mark_all_read(const std::vector<AnnouncementItem>& items) {
  std::lock_guard marks(marks_mu_);
  auto keys = load_read();
  // Every key seen so far, stored ones and new ones, so each item is checked in constant time.
  std::unordered_set<std::string> seen(keys.begin(), keys.end());
  bool added = false;
  for (const auto& item : items) {
    if (item.updated_at.size() > kMaxUpdatedAt) continue;
    std::string key = read_key(item.id, item.updated_at);
    // Fails for stored keys and for a repeat within `items` alike.
    if (!seen.insert(key).second) continue;
    keys.push_back(std::move(key));
    added = true;
  }
  if (added) save_read(std::move(keys));
}

}  // namespace ovix::announcements
