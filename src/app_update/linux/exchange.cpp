// Exchanging two paths on Linux: renameat2 with RENAME_EXCHANGE.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "app_update/swap.hpp"

namespace ovix::app_update {

std::error_code exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  return {errno, std::generic_category()};
}

}  // namespace ovix::app_update
