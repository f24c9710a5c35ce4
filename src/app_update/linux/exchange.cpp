// Swapping two paths on Linux: renameat2 with RENAME_EXCHANGE, or three renames where the file
// system cannot exchange.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "app_update/updater.hpp"

namespace ovix::app_update {

std::error_code exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return {errno, std::generic_category()};

  std::filesystem::path aside = a;
  aside += ".exchange";
  std::error_code ec, ignored;
  std::filesystem::rename(a, aside, ec);
  if (ec) return ec;
  std::filesystem::rename(b, a, ec);
  if (ec) {
    std::filesystem::rename(aside, a, ignored);
    return ec;
  }
  std::filesystem::rename(aside, b, ec);
  if (ec) {
    std::filesystem::rename(a, b, ignored);
    std::filesystem::rename(aside, a, ignored);
    return ec;
  }
  return {};
}

}  // namespace ovix::app_update
