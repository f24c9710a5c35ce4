/*
 * Writes files so that a crash leaves them whole, and reads them back within a size limit. Writing
 * goes through StagedFile: create opens a temporary beside the destination, write fills it, and
 * commit syncs, closes and renames it, in that order; write_atomic runs the three in a row. The
 * system calls sit behind sys, where an int result is 0 or an errno value, turned into an error
 * here with sys::error_text. The other functions sync files and folders, clear leftover
 * temporaries and choose a private temporary folder.
 */
#include "platform/fs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/guarded.hpp"
#include "platform/crypto.hpp"
#include "platform/fs_system.hpp"

namespace ovix::files {
namespace {

// Closes a file that was only read, whichever way the reading ends.
class ReadFd {
 public:
  explicit ReadFd(int fd) : fd_(fd) {}
  ~ReadFd() { sys::close(fd_); }
  // A copy would close the same descriptor a second time.
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A temporary of write_atomic: ".<name>.tmp-<12 lower-case hex digits>", where the name is ours
// (older versions used the destination's).
constexpr char kTempName[] = ".ovix";
constexpr char kTempMark[] = ".tmp-";
constexpr std::size_t kTempBytes = 6;

bool is_temporary_name(std::string_view name) {
  const std::string_view mark = kTempMark;
  const std::size_t digits = kTempBytes * 2;
  // The shortest match has a dot, one character of name, the mark and the digits: 1 + 1 + 5 + 12 =
  // 19 characters. Digits and mark are then checked from the end, so the name before them may have
  // any length and hold dots of its own.
  if (name.size() < 1 + 1 + mark.size() + digits || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - digits);
  for (char c : tail)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return name.substr(name.size() - digits - mark.size(), mark.size()) == mark;
}

}  // namespace

Result<StagedFile> StagedFile::create(const std::filesystem::path& destination) {
  std::filesystem::path dir = destination.parent_path();
  // A bare file name has no parent path; its temporary goes into the current folder, where the
  // rename will look for the destination too.
  if (dir.empty()) dir = ".";
  std::filesystem::path tmp =
      dir / (std::string(kTempName) + kTempMark + crypto::to_hex(crypto::random_bytes(kTempBytes)));
  int fd = -1;
  if (int err = sys::create_new(tmp, fd)) return fail(sys::error_text(err));
  return StagedFile(destination, std::move(tmp), fd);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      pending_(other.pending_) {
  // The object moved from must neither close the descriptor nor remove the temporary, which now
  // belong to this one.
  other.fd_ = -1;
  other.pending_ = false;
}

StagedFile::~StagedFile() {
  release();
  if (pending_) sys::remove(temporary_);
}

Result<void> StagedFile::write(std::string_view bytes) {
  // After release() or commit() there is no descriptor left, and writing fails with EBADF.
  if (int err = fd_ < 0 ? EBADF : sys::write_all(fd_, bytes)) return fail(sys::error_text(err));
  return {};
}

void StagedFile::release() {
  if (fd_ >= 0) sys::close(fd_);
  fd_ = -1;
}

Result<void> StagedFile::commit() {
  // After release() the content came from another writer, so the file is synced by its path
  // instead of our descriptor.
  int err = fd_ >= 0 ? sys::sync(fd_) : sys::sync_path(temporary_);
  if (fd_ >= 0) {
    // The descriptor is closed even when the sync failed, but the close's error counts only if
    // there was none before it.
    if (int closed = sys::close(fd_); err == 0) err = closed;
    fd_ = -1;
  }
  if (err == 0) err = sys::rename(temporary_, destination_);
  // Cleared for both outcomes: after a rename the temporary's name is gone, and after a failure it
  // is removed just below. The destructor has nothing more to do.
  pending_ = false;
  if (err != 0) {
    sys::remove(temporary_);
    return fail(sys::error_text(err));
  }
  // Make the rename itself durable; a failure here leaves a whole file either way.
  const std::filesystem::path dir = destination_.parent_path();
  sys::sync_folder(dir.empty() ? std::filesystem::path(".") : dir);
  return {};
}

Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  auto staged = StagedFile::create(path);
  if (!staged) return std::move(staged).take_error();
  if (auto written = staged->write(bytes); !written) return written;
  return staged->commit();
}

std::size_t name_limit(const std::filesystem::path& dir) {
  constexpr std::size_t kUsual = 255;
  const long limit = sys::name_max(dir);
  // pathconf's -1 stands for an error as well as for no fixed limit; both end in the usual value.
  return limit > 0 ? static_cast<std::size_t>(limit) : kUsual;
}

Result<void> make_folders(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  // "a/b/" has an empty last part; without this step the walk upwards would list "a/b/" and then
  // "a/b", the same folder twice.
  const fs::path target = dir.has_filename() ? dir : dir.parent_path();
  std::vector<fs::path> missing;  // the deepest first
  std::error_code ec;
  // For "/data/x/y" where only "/data" exists, this collects "/data/x/y" and then "/data/x"; the
  // loop below runs backwards, so each parent is made before its child.
  for (fs::path p = target; !p.empty() && !fs::is_directory(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // The root is its own parent, so the walk would not end by itself.
    if (p == p.root_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!fs::create_directory(*it, ec)) {
      if (ec) return fail(ec.message());
      continue;  // made meanwhile by someone else, who makes it durable
    }
    const fs::path parent = it->has_parent_path() ? it->parent_path() : fs::path(".");
    if (int err = sys::sync_folder(parent)) return fail(sys::error_text(err));
  }
  return {};
}

void remove_stale_temporaries(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_name(it->path().filename().string())) continue;
    // The type check has its own error code: one stored in `ec` would end the whole loop because
    // of a single entry.
    std::error_code kind;
    if (it->symlink_status(kind).type() != std::filesystem::file_type::regular) continue;
    sys::remove(it->path());
  }
}

Result<void> sync_file(const std::filesystem::path& path) {
  if (int err = sys::sync_path(path)) return fail(sys::error_text(err));
  return {};
}

Result<void> sync_folder(const std::filesystem::path& dir) {
  if (int err = sys::sync_folder(dir)) return fail(sys::error_text(err));
  return {};
}

Result<void> sync_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto top = fs::symlink_status(root, ec);
  if (!fs::exists(top)) return sync_file(root);  // says why it is not there
  if (fs::is_directory(top)) {
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      const auto type = it->symlink_status(kind).type();
      if (type == fs::file_type::directory || type == fs::file_type::regular)
        if (auto synced = sync_tree(it->path()); !synced) return synced;
    }
    if (ec) return fail(ec.message());
  } else if (!fs::is_regular_file(top)) {
    return {};  // a link or something special: its folder's entry is all there is
  }
  // Reached after the loop above, so a folder follows its contents. sync_path opens without asking
  // for a file or a folder, so it serves both.
  return sync_file(root);
}

FileRead read_file(const std::filesystem::path& path, std::size_t limit) {
  FileRead r;
  // Drops what was read so far, so that a refused file never hands out part of its content.
  auto refuse = [&](std::string reason) {
    r.outcome = FileRead::Outcome::refused;
    r.reason = std::move(reason);
    r.bytes.clear();
    return std::move(r);
  };
  const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
  int raw = -1;
  if (int err = sys::open_read(path, raw)) {
    if (sys::is_absent(err)) return r;
    return refuse(sys::error_text(err));
  }
  ReadFd fd(raw);
  sys::FileKind kind;
  if (int err = sys::kind(fd.get(), kind)) return refuse(sys::error_text(err));
  if (!kind.regular) return refuse("not a regular file");
  if (kind.size > limit) return refuse(too_large);
  // The file may grow while it is read: one byte past the limit is enough to tell.
  r.bytes.resize(static_cast<std::size_t>(kind.size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == r.bytes.size()) {
      if (got > limit) break;
      // Doubles from at least 4096, capped one past the limit. With a limit of 10000 and a file
      // that reported size 0, the buffer goes 1, 4096, 8192, 10001; once 10001 bytes are in, the
      // loop stops and the file is refused.
      r.bytes.resize(std::min(limit + 1, std::max<std::size_t>(got * 2, 4096)));
    }
    std::size_t n = 0;
    if (int err = sys::read_some(fd.get(), r.bytes.data() + got, r.bytes.size() - got, n))
      return refuse(sys::error_text(err));
    if (n == 0) break;
    got += n;
  }
  if (got > limit) return refuse(too_large);
  r.bytes.resize(got);
  r.outcome = FileRead::Outcome::read;
  return r;
}

std::filesystem::path private_temp_dir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // A relative TMPDIR would put the folder wherever the program was started.
  if (ec || base.empty() || base.is_relative()) base = "/tmp";
  const std::string name = "ovix-optimizer-" + std::to_string(sys::user_id());
  std::filesystem::path dir = base / name;
  // Creation is tried first: success proves the folder is new and made by us. Only a name already
  // there has to pass the check below.
  if (sys::make_private_dir(dir)) {
    sys::sync_folder(base);
    return dir;
  }
  if (sys::is_private_dir(dir)) return dir;
  // The name is taken by something we cannot trust: use a fresh folder of our own, the same one
  // for every caller of this process, so that what one writes the others find.
  static Guarded<std::filesystem::path> fresh_dir;
  return fresh_dir.update([&](std::filesystem::path& fresh) {
    // The remembered folder is used again only while it is still private and below the current
    // base; if the temporary folder changes, a new one is made.
    if (!fresh.empty() && fresh.parent_path() == base && sys::is_private_dir(fresh)) return fresh;
    auto made = sys::make_unique_dir((base / (name + "-XXXXXX")).string());
    if (!made) return dir;
    sys::sync_folder(base);
    fresh = *made;
    return fresh;
  });
}

bool is_private_dir(const std::filesystem::path& dir) {
  return sys::is_private_dir(dir);
}

}  // namespace ovix::files
