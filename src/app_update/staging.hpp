#pragma once
// The hidden folders beside the bundle in which an install downloads and unpacks:
// ".<bundle name>.update-<8 hexadecimal digits>", on the bundle's own file system so that the
// new bundle can be renamed into place.
//
// A running install holds its folder locked. A folder of that name found unlocked was left by
// an install that never finished (the process was killed or the machine stopped), and is removed,
// but only while the installed bundle is in place: without it, what an install left may hold the
// only whole copy of the application.
//
// Where the file system cannot exchange two paths, the install moves the installed bundle aside
// before it renames the new one in: to its staging folder's name followed by ".previous", beside
// the bundle, so that the install it belongs to is known by that folder's lock.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/fs.hpp"

namespace ovix::app_update {

class Staging {
 public:
  // A new, empty, locked folder beside `bundle`; the error is the system's text.
  static Result<Staging> create(const std::filesystem::path& bundle);

  Staging(Staging&& other) noexcept : dir_(std::move(other.dir_)), lock_(std::move(other.lock_)) {
    other.dir_.clear();
  }
  Staging& operator=(Staging&&) = delete;
  ~Staging();  // removes the folder and everything in it

  const std::filesystem::path& dir() const { return dir_; }

 private:
  Staging(std::filesystem::path dir, files::FolderLock lock) : dir_(std::move(dir)), lock_(std::move(lock)) {}

  std::filesystem::path dir_;
  std::optional<files::FolderLock> lock_;
};

// Whether `name` is the name of one of `bundle`'s staging folders.
bool is_staging_name(const std::filesystem::path& bundle, const std::string& name);

// Where the install of `staging_dir` moves the installed bundle aside.
std::filesystem::path aside_of(const std::filesystem::path& staging_dir);
// The installed bundle that `path` is an aside of, and the aside's staging folder; none when
// `path` is not named like an aside.
struct AsideOf {
  std::filesystem::path bundle;
  std::filesystem::path staging_dir;
};
std::optional<AsideOf> aside_owner(const std::filesystem::path& path);
// The asides of `bundle` that lie beside it, in name order.
std::vector<std::filesystem::path> asides_of(const std::filesystem::path& bundle);

// Whether the install that `aside` belongs to still runs (its staging folder is there and
// locked). An install holds its lock for as long as its aside is there, so an aside found
// unheld stays so.
bool held_by_install(const std::filesystem::path& aside);

// Removes the staging folders and asides beside `bundle` that no running install holds, while
// `bundle` is there; never `keep` (the aside the program runs from). Never fails; what cannot be
// removed stays for the next time.
void remove_stale_staging(const std::filesystem::path& bundle,
                          const std::optional<std::filesystem::path>& keep = std::nullopt);

}  // namespace ovix::app_update
