// The running program on Linux, as /proc shows it.
#include "platform/program.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace ovix::platform {

// Reads the running program's path and its arguments from /proc; when a read fails, the caller
// gets an empty path or an empty list, not an error.
std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::vector<std::string> program_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    // Empty arguments are kept: the bytes "a", NUL, NUL, "b", NUL give "a", "" and "b".
    args.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  return args;
}

}  // namespace ovix::platform
