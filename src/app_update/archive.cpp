#include "app_update/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace ovix::app_update {

namespace {

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string why(archive* a, std::string_view what) {
  const char* e = archive_error_string(a);
  return std::string(what) + (e ? std::string(": ") + e : std::string());
}

// Only plain relative names: no absolute path, no "..".
bool plain_relative(const std::filesystem::path& p) {
  if (p.empty() || p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

}  // namespace

Result<void> unpack(const std::filesystem::path& package, const std::filesystem::path& dest) {
  std::unique_ptr<archive, ReadFree> in(archive_read_new());
  std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
  if (!in || !out) return fail("cannot start the archive reader");
  archive_read_support_filter_all(in.get());
  archive_read_support_format_tar(in.get());
  // Names are checked here and then made absolute below `dest`, so libarchive's own absolute-path
  // refusal cannot be used; it still refuses ".." and writing through symbolic links.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(in.get(), package.c_str(), 1 << 16) != ARCHIVE_OK)
    return fail(why(in.get(), "cannot open the update archive"));

  std::size_t entries = 0;
  while (true) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return fail(why(in.get(), "the update archive is damaged"));
    const char* name = archive_entry_pathname(entry);
    if (!name) return fail("the update archive holds an entry without a name");
    std::filesystem::path rel = std::filesystem::path(name).lexically_normal();
    if (rel == "." || rel == "./") continue;  // the archive's own root
    if (!plain_relative(rel)) return fail("the update archive holds an unsafe path: " + std::string(name));
    auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
      return fail("the update archive holds an entry of an unsupported kind: " + std::string(name));
    std::string target = (dest / rel).string();
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return fail(why(out.get(), "cannot unpack " + rel.string()));
    if (archive_entry_size(entry) > 0) {
      const void* buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while ((r = archive_read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
          return fail(why(out.get(), "cannot unpack " + rel.string()));
      }
      if (r != ARCHIVE_EOF) return fail(why(in.get(), "the update archive is damaged"));
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return fail(why(out.get(), "cannot unpack " + rel.string()));
    ++entries;
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) return fail(why(out.get(), "cannot finish unpacking"));
  if (entries == 0) return fail("the update archive is empty");
  return {};
}

}  // namespace ovix::app_update
