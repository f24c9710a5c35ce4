#include "app_update/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <set>

#include "app_update/texts.hpp"
#include "app_update/update_error.hpp"

namespace ovix::app_update {

namespace {

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The user's text, with libarchive's own account in the log.
Error refused(const char* text, archive* a, std::string_view what) {
  const char* e = archive_error_string(a);
  return refusal(text, std::string(what) + (e ? std::string(": ") + e : std::string()));
}

// Only plain relative names: no absolute path, no "..".
bool plain_relative(const std::filesystem::path& p) {
  if (p.empty() || p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

// `rel` lies below one of the archive's own symbolic links.
bool below_link(const std::filesystem::path& rel, const std::set<std::filesystem::path>& links) {
  std::filesystem::path prefix;
  for (const auto& part : rel) {
    if (!prefix.empty() && links.count(prefix)) return true;
    prefix /= part;
  }
  return false;
}

}  // namespace

Result<void> unpack(const std::filesystem::path& package, const std::filesystem::path& dest) {
  // Entry names become absolute below the folder, and libarchive refuses a symbolic link anywhere
  // on an absolute path; the links above the folder are the user's own (a linked applications
  // folder), so it is resolved first. Links inside it stay refused.
  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(dest, ec);
  if (ec) return refusal(texts::kCannotUnpack, "cannot resolve " + dest.string() + ": " + ec.message());

  std::unique_ptr<archive, ReadFree> in(archive_read_new());
  std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
  if (!in || !out) return refusal(texts::kCannotUnpack, "cannot start the archive reader");
  archive_read_support_filter_all(in.get());
  archive_read_support_format_tar(in.get());
  // Names are checked here and then made absolute below `root`, so libarchive's own absolute-path
  // refusal cannot be used; it still refuses ".." and writing through symbolic links.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(in.get(), package.c_str(), 1 << 16) != ARCHIVE_OK)
    return refused(texts::kCannotRead, in.get(), "cannot open the update archive");

  std::set<std::filesystem::path> links;
  std::size_t entries = 0;
  while (true) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return refused(texts::kDamaged, in.get(), "the update archive is damaged");
    const char* name = archive_entry_pathname(entry);
    if (!name) return refusal(texts::kUnsafe, "the update archive holds an entry without a name");
    std::filesystem::path rel = std::filesystem::path(name).lexically_normal();
    if (rel == "." || rel == "./") continue;  // the archive's own root
    if (!plain_relative(rel))
      return refusal(texts::kUnsafe, "the update archive holds an unsafe path: " + rel.string());
    auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
      return refusal(texts::kUnsafe,
                     "the update archive holds an entry of an unsupported kind: " + rel.string());
    if (below_link(rel, links))
      return refusal(texts::kUnsafe, "the update archive writes through its own link: " + rel.string());
    if (type == AE_IFLNK) links.insert(rel);
    std::string target = (root / rel).string();
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return refused(texts::kCannotUnpack, out.get(), "cannot unpack " + rel.string());
    if (archive_entry_size(entry) > 0) {
      const void* buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while ((r = archive_read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
          return refused(texts::kCannotUnpack, out.get(), "cannot unpack " + rel.string());
      }
      if (r != ARCHIVE_EOF) return refused(texts::kDamaged, in.get(), "the update archive is damaged");
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return refused(texts::kCannotUnpack, out.get(), "cannot unpack " + rel.string());
    ++entries;
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return refused(texts::kCannotUnpack, out.get(), "cannot finish unpacking");
  if (entries == 0) return refusal(texts::kNoBundle, "the update archive is empty");
  return {};
}

}  // namespace ovix::app_update
