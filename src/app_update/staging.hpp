#pragma once
// The hidden folders beside the bundle in which an install downloads and unpacks:
// ".<bundle name>.update-<8 hexadecimal digits>", on the bundle's own file system so that the
// new bundle can be renamed into place.
//
// A running install holds its folder locked. A folder of that name found unlocked was left by
// an install that never finished (the process was killed or the machine stopped), and is removed.
#include <filesystem>
#include <optional>
#include <string>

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

// Removes the staging folders beside `bundle` that no running install holds. Never fails;
// what cannot be removed stays for the next time.
void remove_stale_staging(const std::filesystem::path& bundle);

}  // namespace ovix::app_update
