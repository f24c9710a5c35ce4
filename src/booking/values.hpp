#pragma once
// How the booking platform's values are read. Each conversion takes the value present in an answer,
// or nullptr when its key is absent, and never fails: a value of another type counts as absent.
// The answers' lenient tables (answers.hpp) name them: json::lenient("title", &SlotEntry::title, as::text).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace ovix::booking {

// The number a text spells whole under the decimal grammar (sign, digits, fraction, exponent;
// inf, infinity and nan in any case), or absent. Blanks, hex, separators: absent.
std::optional<double> parse_number(std::string_view text);
// Drops the fraction; saturates at the type's limits; NaN gives 0.
std::int64_t to_i64(double value);

namespace as {

// A JSON number, or a string that parse_number reads.
std::optional<double> number(const json::Value* v);
// A JSON string, else the empty text.
std::string text(const json::Value* v);
// A JSON string, also an empty one, else absent.
std::optional<std::string> optional_text(const json::Value* v);
// Like text(), cut to its first five bytes (09:30:00 gives 09:30) unless that splits a character.
std::string hour_minute(const json::Value* v);
// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> integer(const json::Value* v);
// A non-negative JSON integer's low eight bits, else 1.
std::uint8_t day_of_week(const json::Value* v);
// A JSON string that names a tier (normalize_tier), as its key.
std::optional<std::string> tier(const json::Value* v);
// True only for the JSON boolean true.
bool boolean(const json::Value* v);

}  // namespace as

}  // namespace ovix::booking
