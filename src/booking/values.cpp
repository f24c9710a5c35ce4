#include "booking/values.hpp"

#include <locale.h>
// macOS declares strtod_l in <xlocale.h>, glibc in <locale.h>; goes if the C-locale parse stops using it.
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/utf8.hpp"
#include "booking/booking.hpp"

namespace ovix::booking {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_folded(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

// Whole-text check of the decimal grammar; strtod alone would also take hex, blanks and "nan(…)".
bool is_decimal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::string_view rest = t.substr(i);
  if (equals_folded(rest, "inf") || equals_folded(rest, "infinity") || equals_folded(rest, "nan"))
    return true;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

// The "C" locale, so a process locale with a decimal comma cannot change what a text means.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  if (!is_decimal(text)) return std::nullopt;
  std::string copy(text);
  char* end = nullptr;
  // Overflow gives ±inf and underflow ±0 or a subnormal, as the decimal grammar means.
  double v = strtod_l(copy.c_str(), &end, c_locale());
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return v;
}

std::int64_t to_i64(double v) {
  if (std::isnan(v)) return 0;
  constexpr double two63 = 9223372036854775808.0;  // 2^63, exact as a double
  if (v >= two63) return std::numeric_limits<std::int64_t>::max();
  if (v < -two63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);  // truncates toward zero; in range here
}

namespace as {

std::optional<double> number(const json::Value* v) {
  if (v && v->is_number()) return v->as_double();
  if (v && v->is_string()) return parse_number(v->as_string());
  return std::nullopt;
}

std::string text(const json::Value* v) {
  if (v && v->is_string()) return std::string(v->as_string());
  return {};
}

std::optional<std::string> optional_text(const json::Value* v) {
  if (v && v->is_string()) return std::string(v->as_string());
  return std::nullopt;
}

std::string hour_minute(const json::Value* v) {
  std::string t = text(v);
  if (t.size() > 5 && !utf8::is_continuation(static_cast<unsigned char>(t[5]))) t.resize(5);
  return t;
}

std::optional<std::int64_t> integer(const json::Value* v) {
  if (v && v->is_int()) return v->as_int();
  return std::nullopt;
}

std::uint8_t day_of_week(const json::Value* v) {
  if (v && v->is_int() && v->as_int() >= 0) return static_cast<std::uint8_t>(v->as_int() & 0xFF);
  if (v && v->is_uint()) return static_cast<std::uint8_t>(v->as_uint() & 0xFF);
  return 1;
}

std::optional<std::string> tier(const json::Value* v) {
  return normalize_tier(optional_text(v));
}

bool boolean(const json::Value* v) {
  return v && v->is_bool() && v->as_bool();
}

}  // namespace as

}  // namespace ovix::booking
