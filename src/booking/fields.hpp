#pragma once
// Readers of the booking platform's JSON fields. Each looks the key up only when the value is an
// object; any other value or a missing key counts as absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace ovix::booking {

// A JSON number, or a string that spells a decimal number whole (sign, digits, fraction,
// exponent; inf, infinity and nan in any case). Blanks, hex, separators: absent.
std::optional<double> n(const json::Value& value, std::string_view key);
// A JSON string, else the empty text.
std::string s(const json::Value& value, std::string_view key);
// Like s(), cut to its first five bytes (09:30:00 gives 09:30) unless that splits a character.
std::string hm(const json::Value& value, std::string_view key);

// The number a text spells under the grammar of n(), or absent.
std::optional<double> parse_number(std::string_view text);
// Drops the fraction; saturates at the type's limits; NaN gives 0.
std::int64_t to_i64(double value);
// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> integer(const json::Value& value, std::string_view key);
// A non-negative JSON integer's low eight bits, else 1.
std::uint8_t day_of_week(const json::Value& value, std::string_view key);

}  // namespace ovix::booking
