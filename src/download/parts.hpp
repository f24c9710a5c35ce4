#pragma once
// Pieces of the transfer that need no network: file-name rule, header readers, speed window.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http.hpp"

namespace ovix::download::parts {

using Clock = std::chrono::steady_clock;

// A name usable as one path component inside the downloads folder: not empty, not "." or "..",
// no "/", no control character (C0, DEL, C1).
bool is_plain_file_name(std::string_view name);

// An unsigned decimal with an optional leading "+", digits only.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// The whole file's size after "/" in Content-Range (visible ASCII or tab only; also the
// "bytes */N" of a 416); none when it is not given.
std::optional<std::uint64_t> content_range_total(const platform::http::Response& head);

// The whole file's size as the server states it: the Content-Range total, else Content-Length
// plus `offset`; none when it states neither.
std::optional<std::uint64_t> stated_total(const platform::http::Response& head, std::uint64_t offset);

// The expected size: the link's total when not 0, else what the server states, else 0.
std::uint64_t total_size(std::uint64_t link_total, const platform::http::Response& head,
                         std::uint64_t offset);

// The first and last byte positions of a "bytes FIRST-LAST/TOTAL" Content-Range; none when it is
// not of that form.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
std::optional<ByteRange> content_range_bytes(std::string_view value);
std::optional<std::uint64_t> content_range_start(std::string_view value);

// The encoding an answer's body is in when it is not the file's own bytes: the first non-empty
// Content-Encoding other than "identity" (in any case), as the user is shown it: control
// characters dropped, trimmed, at most 32 characters. None without one.
std::optional<std::string> foreign_encoding(const platform::http::Response& head);

// The samples of the last 3 s of one transfer (at most one a millisecond) and the speed and time
// left they give.
class SpeedWindow {
 public:
  struct Figures {
    std::uint64_t bytes_per_second = 0;
    std::optional<std::uint64_t> eta_seconds;
  };
  void clear() { samples_.clear(); }
  Figures add(Clock::time_point now, std::uint64_t received, std::uint64_t total);
  std::size_t size() const { return samples_.size(); }

 private:
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

}  // namespace ovix::download::parts
