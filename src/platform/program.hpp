#pragma once
// The running program as the system knows it: its executable and the arguments it was started with.
#include <filesystem>
#include <string>
#include <vector>

namespace ovix::platform {

// The running executable's path; empty when it cannot be determined.
std::filesystem::path executable_path();
// The program's arguments, its own name first.
std::vector<std::string> program_arguments();

}  // namespace ovix::platform
