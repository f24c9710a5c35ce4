/*
 * Answers a GET for the installer with bytes computed from their position, so nothing is stored
 * and a resumed download joins up exactly with its first part. installer_reply picks the whole
 * body, one range or a 416, and hands send a slice; send fills one chunk at a time through
 * fill_installer and sleeps to hold the pace. None of it keeps state between requests.
 */
#include "installer.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovix::demo {

namespace {

using test::StreamWriter;

// SplitMix64's step. Unsigned arithmetic wraps, so an index gives the same word on every run;
// changing a constant changes the whole file.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// "bytes=N-" or "bytes=N-M" with N <= M: the first byte and, if given, the last (the only forms
// the demo serves; the others are refused).
struct Range {
  std::size_t first = 0;
  std::optional<std::size_t> last;
};
std::optional<Range> parse_range(std::string_view v) {
  if (!v.starts_with("bytes=")) return std::nullopt;
  v.remove_prefix(6);
  const std::size_t dash = v.find('-');
  // A dash at 0 is a suffix range such as bytes=-500, which is refused.
  if (dash == 0 || dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view s) -> std::optional<std::size_t> {
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The whole text must be digits, so the list bytes=0-9,20-29 fails here: what follows its
    // first dash is 9,20-29.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
  };
  Range r;
  auto first = number(v.substr(0, dash));
  if (!first) return std::nullopt;
  r.first = *first;
  if (dash + 1 < v.size()) {
    r.last = number(v.substr(dash + 1));
    if (!r.last || *r.last < r.first) return std::nullopt;
  }
  return r;
}

// Writes `length` bytes from `offset` at the body's pace, or until the client goes.
void send(const InstallerBody& body, std::size_t offset, std::size_t length, StreamWriter& w) {
  using clock = std::chrono::steady_clock;
  constexpr std::size_t chunk = 128 * 1024;
  std::string buf(chunk, '\0');
  const auto start = clock::now();
  for (std::size_t sent = 0; sent < length;) {
    const std::size_t n = std::min(chunk, length - sent);
    fill_installer(offset + sent, buf.data(), n);
    if (!w.write(std::string_view(buf.data(), n))) return;
    sent += n;
    if (body.bytes_per_second == 0) continue;
    // The due time counts from the start, not from the last chunk, so a slow write is caught up
    // later. At 8 MiB/s the first 128 KiB are due after 15,625 µs.
    const auto due = start + std::chrono::microseconds(sent * 1'000'000 / body.bytes_per_second);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - clock::now());
    if (wait.count() > 0 && !w.pause(wait)) return;
  }
}

}  // namespace

std::string describe(const InstallerBody& body) {
  constexpr std::size_t mib = 1024 * 1024;
  std::string out = std::string(kInstallerName) + ", " + std::to_string(body.size / mib) + " MiB";
  if (body.bytes_per_second) out += " at " + std::to_string(body.bytes_per_second / mib) + " MiB/s";
  return out;
}

void fill_installer(std::size_t offset, char* out, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    const std::size_t at = offset + i;
    // Offset 10 starts at byte 2 of word 1, so a range may begin inside a word.
    const std::uint64_t word = mix(at / 8);
    for (std::size_t b = at % 8; b < 8 && i < n; ++b, ++i)
      out[i] = static_cast<char>((word >> (8 * b)) & 0xFF);
  }
}

Reply installer_reply(const InstallerBody& body, const RecordedRequest& r,
                      std::optional<std::size_t> cut_after) {
  const auto header = r.header("range");
  if (!header) {
    const std::size_t limit = std::min(cut_after.value_or(body.size), body.size);
    return Reply::ranged_body(body.size,
                              [body, limit](std::size_t offset, std::size_t length, StreamWriter& w) {
                                send(body, offset, std::min(length, limit), w);
                                if (limit < length) w.drop();
                              });
  }
  const auto range = parse_range(*header);
  // A missing last counts as 0 and passes. With 4,194,427 bytes the highest accepted position is
  // 4,194,426; a last beyond it is refused, not shortened.
  if (!range || range->first >= body.size || range->last.value_or(0) >= body.size)
    return Reply::text(416, "", "text/plain")
        .with_header("Content-Range", "bytes */" + std::to_string(body.size));
  // The server library cuts the body to the range and writes Content-Range.
  Reply reply = Reply::ranged_body(body.size, [body](std::size_t offset, std::size_t length,
                                                     StreamWriter& w) { send(body, offset, length, w); });
  reply.status = 206;
  return reply;
}

}  // namespace ovix::demo
