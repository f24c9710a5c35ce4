#pragma once
// Announcements of the service and which of them the user has read.
//
// The read state is a list of keys ("{id}@{updatedAt}"), oldest first, at most 300 after a save,
// kept in "announcements-read.json" in the data folder as one compact JSON array of strings.
// The file is read at most once per process; every save rewrites it whole through a temporary
// file, so a crash never leaves half a file. Marks are put in sequence: two marks that run at
// the same time never lose each other's keys.
#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// Remembers `data_dir`/announcements-read.json as the read-state file (replacing an earlier one)
// and forgets any keys held in memory, so the next load reads that file: the state of a fresh
// process. Set-up calls it once, before anything loads.
void init(const std::filesystem::path& data_dir);

// The read-state file, or none before init().
std::optional<std::filesystem::path> file();

// "{id}@{updatedAt}".
std::string read_key(std::int64_t id, const std::string& updated_at);

// The service's record as the page shows it; read when its key is among `read_keys`.
AnnouncementItem to_item(const api::ServerAnnouncement& a,
                         const std::unordered_set<std::string_view>& read_keys);

// GET "/api/app/announcements" and the items in the service's order, each marked read when its key
// is stored. Every failure (no reply, a body that does not decode, "ok" false) gives an empty list.
// Blocks while it asks; never fails.
std::vector<AnnouncementItem> fetch(const api::Service& service, const std::optional<std::string>& token);

// Fetches the list with `token` and the application's device id and pushes it to the page, also
// when it is empty: the focus refresh and the live channel's refreshes. Blocks while it asks.
void fetch_and_push(const AppHandle& app, const std::string& token);

// The read keys: from memory, else (once per process) from the file; a missing, unreadable or
// malformed file gives none.
std::vector<std::string> load_read();

// Keeps the last 300 keys in memory and writes the file (a failed write is only logged).
void save_read(std::vector<std::string> keys);

// Adds the key when it is new and saves; nothing is written when it was there.
void mark_read(std::int64_t id, const std::string& updated_at);

// Adds every new key in order and saves once; nothing is written when none was new.
void mark_all_read(const std::vector<AnnouncementItem>& items);

}  // namespace ovix::announcements
