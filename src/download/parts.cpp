/*
 * Interprets what the service and the file server send (names, sizes, ranges, encodings) and turns
 * byte counts into speed and time left. The size and range readers share one decimal parser, so a
 * malformed or overflowing number gives none instead of a wrong value. These functions keep no
 * state between calls. SpeedWindow does: each add() drops old samples, measures against the oldest
 * one left, then may store the new one.
 */
#include "download/parts.hpp"

#include <limits>

#include "base/utf8.hpp"
#include "platform/text.hpp"

namespace ovix::download::parts {

bool is_plain_file_name(std::string_view name) {
  // The two dot names would mean the folder itself or its parent, not a file in it.
  if (name.empty() || name == "." || name == "..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
    // U+0080..U+009F arrive as C2 80..C2 9F (the name is valid UTF-8 from the JSON reader).
    if (c == 0xc2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  return true;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // One leading plus sign is accepted; a lone "+" is then empty and gives none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    // Checked before multiplying, because unsigned overflow wraps silently: after
    // 1844674407370955161 the digit 5 still fits and 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace {

bool visible_ascii(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> content_range_total(const platform::http::Response& head) {
  auto range = head.header("content-range");
  if (!range || !visible_ascii(*range)) return std::nullopt;
  auto slash = range->find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*range).substr(slash + 1);
  return parse_unsigned(rest.substr(0, rest.find('/')));
}

std::optional<std::uint64_t> stated_total(const platform::http::Response& head, std::uint64_t offset) {
  if (auto total = content_range_total(head)) return total;
  if (auto length = head.header("content-length"); length && visible_ascii(*length)) {
    // Content-Length counts only this answer's body, so a resume adds its offset: 400 bytes from
    // offset 600 make 1000.
    if (auto n = parse_unsigned(*length)) return *n + offset;
  }
  return std::nullopt;
}

std::uint64_t total_size(std::uint64_t link_total, const platform::http::Response& head,
                         std::uint64_t offset) {
  // Zero stands for an unknown size, both in the link and in the answer.
  if (link_total != 0) return link_total;
  return stated_total(head, offset).value_or(0);
}

std::optional<ByteRange> content_range_bytes(std::string_view value) {
  constexpr std::string_view unit = "bytes ";
  if (value.substr(0, unit.size()) != unit) return std::nullopt;
  value.remove_prefix(unit.size());
  const auto dash = value.find('-');
  const auto slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  auto first = parse_unsigned(value.substr(0, dash));
  auto last = parse_unsigned(value.substr(dash + 1, slash - dash - 1));
  // Both ends are inclusive, so 5-5 is a valid range of one byte.
  if (!first || !last || *last < *first) return std::nullopt;
  return ByteRange{*first, *last};
}

std::optional<std::uint64_t> content_range_start(std::string_view value) {
  auto bytes = content_range_bytes(value);
  if (!bytes) return std::nullopt;
  return bytes->first;
}

namespace {

constexpr std::size_t kShownEncoding = 32;  // characters

// The length of the UTF-8 sequence that `lead` begins (the text is valid UTF-8).
std::size_t sequence_length(unsigned char lead) {
  return utf8::lead(lead).length;
}

// C0, DEL and C1 (U+0080..U+009F, which UTF-8 writes as C2 80..C2 9F).
bool is_control(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character.front());
  if (character.size() == 1) return lead < 0x20 || lead == 0x7f;
  // In valid UTF-8 the byte after C2 is at least 80, so the upper bound alone decides.
  return lead == 0xc2 && static_cast<unsigned char>(character[1]) <= 0x9f;
}

// Makes a header value fit for a message. The text is made valid first because the sequence
// lengths are read from lead bytes; the cut then falls between whole characters, and the last trim
// removes a blank the cut may have exposed.
std::string shown_encoding(std::string_view value) {
  const std::string valid = text::lossy_utf8(value);
  std::string kept;
  for (std::size_t i = 0; i < valid.size();) {
    const std::string_view character =
        std::string_view(valid).substr(i, sequence_length(static_cast<unsigned char>(valid[i])));
    if (!is_control(character)) kept += character;
    i += character.size();
  }
  const std::string_view trimmed = text::trim(kept);
  std::size_t end = 0;
  for (std::size_t count = 0; end < trimmed.size() && count < kShownEncoding; ++count)
    end += sequence_length(static_cast<unsigned char>(trimmed[end]));
  return std::string(text::trim_end(trimmed.substr(0, end)));
}

}  // namespace

std::optional<std::string> foreign_encoding(const platform::http::Response& head) {
  for (const auto& [name, value] : head.headers) {
    if (!text::iequals_ascii(name, "content-encoding")) continue;
    const std::string_view coding = text::trim(value);
    // Repeated headers are checked in turn and the first foreign one is answered. The value is
    // compared whole, so "identity, gzip" counts as foreign.
    if (!coding.empty() && !text::iequals_ascii(coding, "identity")) return shown_encoding(coding);
  }
  return std::nullopt;
}

// The rate runs from the oldest sample kept to now: 0 bytes at 0 s and 4,000,000 at 2 s give
// 2,000,000 a second, and a total of 10,000,000 leaves 3 s. The first call has nothing to compare
// with and gives no speed.
SpeedWindow::Figures SpeedWindow::add(Clock::time_point now, std::uint64_t received, std::uint64_t total) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  // The newest sample is never more than 3 s old, so dropping the old ones first is the same.
  while (!samples_.empty() && duration_cast<milliseconds>(now - samples_.front().first).count() > 3000)
    samples_.pop_front();
  Figures f;
  if (!samples_.empty()) {
    const auto& [then, bytes_then] = samples_.front();
    const double span = std::chrono::duration<double>(now - then).count();
    // A zero span would divide by zero, and a count lower than the sample's would wrap in the
    // subtraction.
    if (span > 0 && received >= bytes_then) {
      // Converting a double beyond the 64-bit range is undefined, so a rate near that limit is
      // capped instead.
      const double rate = static_cast<double>(received - bytes_then) / span;
      f.bytes_per_second =
          rate >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(rate);
    }
    if (f.bytes_per_second > 0 && total != 0 && total > received)
      f.eta_seconds = (total - received) / f.bytes_per_second;
  }
  // At most one sample a millisecond is kept: a fast body brings tens of thousands of pieces a
  // second, and leaving out one that follows the last kept within a millisecond moves a later
  // figure by less than that millisecond in 3 s.
  if (samples_.empty() || now - samples_.back().first >= milliseconds(1))
    samples_.emplace_back(now, received);
  return f;
}

}  // namespace ovix::download::parts
