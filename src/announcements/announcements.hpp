#pragma once
// Announcements of the service and which of them the user has read.
//
// The read state is a list of keys ("{id}@{updatedAt}"), oldest first, at most 300 after a save,
// kept in "announcements-read.json" in the data folder as one compact JSON array of strings.
// Only well-formed keys are kept: a decimal id, "@", and an updatedAt of at most kMaxUpdatedAt
// bytes. The file is read at most once per process (a file larger than any such list, or not a
// regular file, counts as damaged: every announcement is unread). Every save changes the state in
// memory at once and leaves the disk to one writer off the caller's thread, which rewrites the
// file whole through a temporary file with the newest state, so a crash never leaves half a file
// and the last state wins. Marks are put in sequence: two marks that run at the same time never
// lose each other's keys.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "api/client.hpp"
#include "api/records.hpp"
#include "core/app_handle.hpp"
#include "types/records.hpp"

namespace ovix::announcements {

inline constexpr const char* kFileName = "announcements-read.json";
inline constexpr std::size_t kMaxKeys = 300;
// Far beyond any time stamp ("2026-12-14T08:00:00.123456789+08:00" has 35 bytes).
inline constexpr std::size_t kMaxUpdatedAt = 64;

// "{id}@{updatedAt}".
std::string read_key(std::int64_t id, const std::string& updated_at);
// A key the read state keeps: what read_key makes of an id and an updatedAt of at most
// kMaxUpdatedAt bytes.
bool well_formed_key(std::string_view key);

// The service's record as the page shows it; read when its key is among `read_keys`.
AnnouncementItem to_item(const api::ServerAnnouncement& a,
                         const std::unordered_set<std::string_view>& read_keys);

class ReadState;

// GET "/api/app/announcements" and the items in the service's order, each marked read when its key
// is in `read`. Every failure (no reply, a body that does not decode, "ok" false) gives an empty
// list. Blocks while it asks; never fails.
std::vector<AnnouncementItem> fetch(const api::Service& service, const std::optional<std::string>& token,
                                    ReadState& read);

// Fetches the list with `token` and the application's device id and pushes it to the page, also
// when it is empty: the focus refresh and the live channel's refreshes. Blocks while it asks.
void fetch_and_push(const AppHandle& app, const std::string& token);

// The read state of `data_dir`/announcements-read.json; set-up makes one, before anything loads.
// Nothing is read until the first load: a new one is the state of a fresh process.
class ReadState {
 public:
  explicit ReadState(const std::filesystem::path& data_dir);
  // A write still on its way ends first.
  ~ReadState();
  ReadState(const ReadState&) = delete;
  ReadState& operator=(const ReadState&) = delete;

  // Waits until the file holds the state of the last save (the program ends only then).
  void flush();

  // The read-state file.
  const std::filesystem::path& file() const { return file_; }

  // The read keys: from memory, else (once) from the file; a missing, unreadable or malformed
  // file gives none, and keys that are not well formed are left out.
  std::vector<std::string> load_read();

  // Keeps the last 300 keys in memory and has the file written (off this thread; a failed write
  // is only logged).
  void save_read(std::vector<std::string> keys);

  // Adds the key when it is new and saves; nothing is written when it was there, or when the
  // updatedAt is longer than kMaxUpdatedAt (such a key is never kept).
  void mark_read(std::int64_t id, const std::string& updated_at);

  // Adds every new well-formed key in order and saves once; nothing is written when none was new.
  void mark_all_read(const std::vector<AnnouncementItem>& items);

 private:
  std::vector<std::string> read_state_file() const;
  void write_state();
  void run_writer();
  void request_write();

  const std::filesystem::path file_;

  std::mutex keys_mu_;
  std::optional<std::vector<std::string>> keys_;

  // Held across a whole load-change-save of a mark, so marks run one after another.
  std::mutex marks_mu_;

  // The disk side: a save asks for a write; one writer at a time writes whatever the state in
  // memory is when it starts, and starts again while more saves came meanwhile. So the file ends
  // up holding the last state, and a burst of marks costs one or two writes.
  std::mutex disk_mu_;
  std::condition_variable disk_cv_;
  bool dirty_ = false;    // a save came after the state last written was taken
  bool writing_ = false;  // the writer runs
};

}  // namespace ovix::announcements
