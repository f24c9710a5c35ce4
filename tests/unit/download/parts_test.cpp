// The transfer's header readers, file-name rule and speed window.
#include "download/parts.hpp"

#include <gtest/gtest.h>

namespace ovix::download::parts {
namespace {

using namespace std::chrono_literals;

TEST(FileName, OnlyPlainNamesWithoutControlCharacters) {
  for (const char* ok : {"game.dmg", "青屿 安装包 (1).dmg", "..dmg", "a..b", "x\\y"})
    EXPECT_TRUE(is_plain_file_name(ok)) << ok;
  // The last entry is U+0085 in UTF-8, so the rule has to catch C1 controls encoded as two bytes
  // as well as single bytes below 0x20 and 0x7f.
  for (const char* bad :
       {"", ".", "..", "a/b", "/abs", "../up", "tab\tname", "nl\n", "del\x7f", "nel\xc2\x85x"})
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
  // The explicit length keeps the NUL and the x in the view; built from the bare pointer it would
  // end at "nul", which holds no control character.
  EXPECT_FALSE(is_plain_file_name(std::string_view("nul\0x", 5)));
}

platform::http::Response head(std::vector<std::pair<std::string, std::string>> headers) {
  platform::http::Response r;
  r.status = 206;
  r.headers = std::move(headers);
  return r;
}

TEST(TotalSize, LinkThenContentRangeThenContentLength) {
  struct Case {
    std::uint64_t link;
    platform::http::Headers headers;
    std::uint64_t offset;
    std::uint64_t want;
  };
  const std::vector<Case> cases = {
      {5000, {{"Content-Range", "bytes 0-9/10"}}, 0, 5000},
      {0, {{"Content-Range", "bytes 100-199/4000"}, {"Content-Length", "100"}}, 100, 4000},
      {0, {{"Content-Range", "bytes 100-199/+4000/9"}}, 100, 4000},
      {0, {{"Content-Range", "bytes 100-199/*"}, {"Content-Length", "100"}}, 100, 200},
      {0, {{"Content-Range", "bytes 1-2/ 7"}, {"Content-Length", "+50"}}, 10, 60},
      {0, {{"Content-Range", "bytes 1-2/\xe4\xb8\x83"}, {"Content-Length", "5"}}, 0, 5},
      {0, {{"Content-Length", "-5"}}, 0, 0},
      {0, {{"Content-Length", "99999999999999999999999"}}, 0, 0},
      {0, {}, 123, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(total_size(c.link, head(c.headers), c.offset), c.want);
}

TEST(ContentRange, StartOfASingleRange) {
  EXPECT_EQ(content_range_start("bytes 1000-1999/2000"), std::optional<std::uint64_t>(1000));
  EXPECT_EQ(content_range_start("bytes 0-0/*"), std::optional<std::uint64_t>(0));
  // A range that runs backwards, lacks either end or uses another unit yields no start at all,
  // rather than 0, which is a valid start.
  for (const char* bad :
       {"bytes */2000", "bytes 10-5/20", "items 0-1/2", "bytes -5/20", "bytes 1000-/2000", ""})
    EXPECT_FALSE(content_range_start(bad)) << bad;
}

TEST(SpeedWindow, LastThreeSecondsOnly) {
  SpeedWindow w;
  const auto t0 = Clock::now();
  // One sample spans no time, so there is no speed yet and nothing to divide by.
  auto f = w.add(t0, 1000, 0);
  EXPECT_EQ(f.bytes_per_second, 0u);
  EXPECT_FALSE(f.eta_seconds);
  f = w.add(t0 + 500ms, 2000, 0);
  EXPECT_EQ(f.bytes_per_second, 2000u);
  EXPECT_FALSE(f.eta_seconds);  // no total
  // From the oldest sample, (3000 - 1000) bytes over 1 s is 2000 B/s; the 7000 bytes left take 3.5
  // s, rounded down to 3.
  f = w.add(t0 + 1000ms, 3000, 10000);
  EXPECT_EQ(f.bytes_per_second, 2000u);
  EXPECT_EQ(f.eta_seconds, std::optional<std::uint64_t>(3));
  // A piece more than 3 s after the last: only it is left, no speed.
  f = w.add(t0 + 4500ms, 4000, 10000);
  EXPECT_EQ(w.size(), 1u);
  EXPECT_EQ(f.bytes_per_second, 0u);
  EXPECT_FALSE(f.eta_seconds);
  // Received past the total: no estimate.
  f = w.add(t0 + 5500ms, 12000, 10000);
  EXPECT_EQ(f.bytes_per_second, 8000u);
  EXPECT_FALSE(f.eta_seconds);
}

TEST(SpeedWindow, PiecesWithinAMillisecondKeepOneSample) {
  SpeedWindow w;
  const auto t0 = Clock::now();
  w.add(t0, 0, 0);
  SpeedWindow::Figures f;
  // Integer division makes pairs of pieces share a microsecond, and the last lands at 500 µs.
  for (int i = 1; i <= 1000; ++i) f = w.add(t0 + std::chrono::microseconds(i / 2), 16384u * i, 0);
  EXPECT_EQ(w.size(), 1u);  // all within half a millisecond of the first
  // Each piece's figures still come from the oldest sample: 16,384,000 bytes in 0.5 ms.
  EXPECT_EQ(f.bytes_per_second, 32768000000u);
  // A full second after the first sample, this piece is kept as a second one, and the speed is
  // 32,768,000 bytes over 1 s.
  f = w.add(t0 + 1s, 32768000, 0);
  EXPECT_EQ(f.bytes_per_second, 32768000u);
  EXPECT_EQ(w.size(), 2u);
}

}  // namespace
}  // namespace ovix::download::parts
