// The running executable on Linux.
#include <system_error>

#include "install_guard/install_guard.hpp"

namespace ovix::install_guard {

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace ovix::install_guard
