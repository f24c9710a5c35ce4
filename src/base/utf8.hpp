#pragma once
// The UTF-8 sequence rules, in one place for the JSON writer, the text helpers and the booking
// checks: shortest forms only, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <string_view>

namespace ovix::utf8 {

inline bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// What a lead byte allows: the sequence's length (0: the byte cannot start one) and the range of
// the byte after it, which excludes overlong forms, surrogates and code points past U+10FFFF.
struct Lead {
  std::size_t length;
  unsigned char lo, hi;
};

constexpr Lead lead(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// For the lead byte of a longer sequence at s[i]: how many bytes from s[i] on fit that sequence,
// the lead byte counted, up to the first that does not; `cp` gets the code point when all fit.
inline std::size_t fitting(std::string_view s, std::size_t i, Lead l, char32_t& cp) {
  cp = static_cast<unsigned char>(s[i]) & (0x7F >> l.length);
  std::size_t k = 1;
  for (; k < l.length && i + k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[i + k]);
    if (c < (k == 1 ? l.lo : 0x80) || c > (k == 1 ? l.hi : 0xBF)) break;
    cp = (cp << 6) | (c & 0x3F);
  }
  return k;
}

// The length of the valid sequence at s[i], or 0 when there is none; `cp` gets its code point.
inline std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  Lead l = lead(static_cast<unsigned char>(s[i]));
  if (l.length <= 1) {
    cp = static_cast<unsigned char>(s[i]);
    return l.length;
  }
  return fitting(s, i, l, cp) == l.length ? l.length : 0;
}

// The length of the maximal invalid subsequence at s[i], where decode found none (at least 1): the
// lead byte and every byte after it that could still have continued it.
inline std::size_t invalid_run(std::string_view s, std::size_t i) {
  Lead l = lead(static_cast<unsigned char>(s[i]));
  char32_t ignored;
  return l.length <= 1 ? 1 : fitting(s, i, l, ignored);
}

// U+FFFD, which stands in for bytes that are not UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace ovix::utf8
