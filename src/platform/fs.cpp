#include "platform/fs.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/crypto.hpp"
#include "platform/fs_system.hpp"

namespace ovix::files {
namespace {

// Closes a file that was only read, whichever way the reading ends.
class ReadFd {
 public:
  explicit ReadFd(int fd) : fd_(fd) {}
  ~ReadFd() { sys::close(fd_); }
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::filesystem::path tmp =
      dir / ("." + path.filename().string() + ".tmp-" + crypto::to_hex(crypto::random_bytes(6)));

  int fd = -1;
  if (int err = sys::create_new(tmp, fd)) return fail(sys::error_text(err));
  int err = sys::write_all(fd, bytes);
  if (err == 0) err = sys::sync(fd);
  if (int closed = sys::close(fd); err == 0) err = closed;
  if (err == 0) err = sys::rename(tmp, path);
  if (err != 0) {
    sys::remove(tmp);
    return fail(sys::error_text(err));
  }
  // Make the rename itself durable; a failure here leaves a whole file either way.
  sys::sync_folder(dir);
  return {};
}

FileRead read_file(const std::filesystem::path& path, std::size_t limit) {
  FileRead r;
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
  if (ec || base.empty()) base = "/tmp";
  const std::string name = "ovix-optimizer-" + std::to_string(sys::user_id());
  std::filesystem::path dir = base / name;
  if (sys::make_private_dir(dir) || sys::is_private_dir(dir)) return dir;
  // The name is taken by something we cannot trust: use a fresh folder of our own.
  if (auto fresh = sys::make_unique_dir((base / (name + "-XXXXXX")).string())) return *fresh;
  return dir;
}

}  // namespace ovix::files
