#pragma once
// Text helpers for UTF-8 strings.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ovix::text {

// Whether the code point has the Unicode White_Space property (U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// Remove Unicode white space from both ends / the start / the end. Bytes that are not valid
// UTF-8 are never removed.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Empty or white space only.
inline bool is_blank(std::string_view s) {
  return trim(s).empty();
}

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// `tmpl` with each "{}" (or "{:.2}", for a value already written with two decimals) replaced by the
// next value, in order; markers past the last value stay as they are.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> values);

// Case-insensitive comparison of ASCII letters only (header names, host names).
bool iequals_ascii(std::string_view a, std::string_view b);
// `s` with its ASCII letters in lower case (schemes, host names); other bytes as they are.
std::string lower_ascii(std::string_view s);

// The longest start of `s` of at most `max_bytes` that ends where a character ends.
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);

// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace ovix::text
