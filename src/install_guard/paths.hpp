#pragma once
// Internal helpers of the install guard.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace ovix::install_guard {

using text::fill;

// Whether `path` lies at or below `root`, comparing whole path components.
bool is_under(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace ovix::install_guard
