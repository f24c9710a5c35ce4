/*
 * Turns version text into Version values and orders them. parse_version strips the build part,
 * then the pre-release, then checks the three core numbers, giving nullopt at the first bad piece.
 * compare relies on those checks: its length shortcut needs numeric identifiers without leading
 * zeros, so a hand-built Version must keep that rule.
 */
#include "app_update/version.hpp"

#include <charconv>

namespace ovix::app_update {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Overflow is refused, not wrapped: 18446744073709551616 passes the digit check but from_chars
// reports it out of range.
bool number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
      return false;
  // A leading zero matters only when every character is a digit: "0" and "01a" pass, "01" does
  // not.
  return !(all_digits(s) && s.size() > 1 && s[0] == '0');
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = s.find(sep);
    // Parts are views into the caller's text. Empty ones are kept, so "1..2" gives three parts and
    // the checks on each part can refuse it.
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    // The "x" switches off the leading-zero rule, so build part "001" is accepted; it would also
    // hide an empty part, hence the separate test.
    for (auto part : split(text.substr(plus + 1), '.'))
      if (part.empty() || !identifier(std::string(part).insert(0, "x"))) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    // Keeps "1.0.0-" apart from "1.0.0": the first must fail on its empty identifier.
    has_pre = true;
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  Version v;
  if (!number(core[0], v.major) || !number(core[1], v.minor) || !number(core[2], v.patch))
    return std::nullopt;
  if (has_pre) {
    for (auto part : split(pre, '.')) {
      if (!identifier(part)) return std::nullopt;
      v.pre.emplace_back(part);
    }
  }
  return v;
}

int compare(const Version& a, const Version& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release follows its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Without leading zeros the longer number is the larger, at any length.
      if (int c = cmp(x.size(), y.size())) return c;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers come first
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal here, so the longer list follows: alpha < alpha.1.
  return cmp(a.pre.size(), b.pre.size());
}

}  // namespace ovix::app_update
