#pragma once
// Internal helpers of the install guard.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ovix::install_guard {

// `tmpl` with each "{}" replaced by the next value.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args);

// Whether `path` lies at or below `root`, comparing whole path components.
bool is_under(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace ovix::install_guard
