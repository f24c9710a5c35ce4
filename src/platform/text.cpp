/*
 * Walks UTF-8 text one code point at a time through utf8::decode, which yields a character's byte
 * length, or 0 where none is valid; trimming, validation and lossy conversion branch on that
 * length. The trimming functions and utf8_prefix return views into the caller's bytes, so a result
 * must not outlive them. The ASCII helpers compare single bytes and so leave multi-byte characters
 * as they are.
 */
#include "platform/text.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace ovix::text {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    std::size_t n = utf8::decode(s, i, cp);
    if (n == 0 || !is_white_space(cp)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back over continuation bytes to a possible lead byte (at most 3).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && utf8::is_continuation(static_cast<unsigned char>(s[start])))
      --start;
    char32_t cp;
    std::size_t n = utf8::decode(s, start, cp);
    // The decoded character must end exactly at end. For 0x20 0x80, start steps back to the space,
    // decode gives 1 but end - start is 2, so the stray byte stays and shields the space before
    // it.
    if (n != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    std::size_t n = utf8::decode(bytes, i, cp);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += utf8::kReplacement;
      // One replacement stands for the whole run. The run has to be at least one byte long, or the
      // loop would not advance.
      i += utf8::invalid_run(bytes, i);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    std::size_t n = utf8::decode(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is the first byte cut off, and is in range because s is longer than max_bytes. If it
  // continues a character, the cut would split it: for C3 A9 with a limit of 1, end drops to 0 and
  // the result is empty.
  std::size_t end = max_bytes;
  while (end > 0 && utf8::is_continuation(static_cast<unsigned char>(s[end]))) --end;
  return s.substr(0, end);
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> values) {
  std::string out;
  auto arg = values.begin();
  std::size_t i = 0;
  while (i < tmpl.size()) {
    std::size_t marker = 0;
    if (tmpl.substr(i, 2) == "{}")
      marker = 2;
    else if (tmpl.substr(i, 5) == "{:.2}")
      marker = 5;
    // Values are appended without being scanned, so a "{}" inside a value is not filled in turn.
    // With the single value "3", "{} of {}" gives "3 of {}": the second marker is copied byte by
    // byte.
    if (marker && arg != values.end()) {
      out += *arg++;
      i += marker;
    } else {
      out += tmpl[i++];
    }
  }
  return out;
}

}  // namespace ovix::text
