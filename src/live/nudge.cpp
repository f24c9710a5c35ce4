// Reading the event stream: its opening, its blocks and their nudges.
#include "json/json.hpp"
#include "json/record.hpp"
#include "live/live.hpp"
#include "platform/text.hpp"

namespace ovix::live {
namespace {

// A nudge's data: {"reason":"update"}.
struct NudgeData {
  std::optional<std::string> reason;
};

constexpr auto json_form(json::Of<NudgeData>) {
  return json::record<NudgeData>("NudgeData", json::field("reason", &NudgeData::reason));
}

}  // namespace

bool accepts_stream(const platform::http::Response& head) {
  if (head.status != 200) return false;
  auto type = head.header("content-type");
  if (!type) return false;
  for (unsigned char c : *type)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return type->rfind("text/event-stream", 0) == 0;
}

std::optional<std::string> parse_nudge(std::string_view block) {
  std::optional<std::string> event;
  std::string data;
  while (!block.empty()) {
    auto end = block.find('\n');
    std::string_view line = block.substr(0, end);
    if (end == std::string_view::npos) {
      block = {};
    } else {
      block.remove_prefix(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (line.rfind("event:", 0) == 0) {
      event = std::string(text::trim(line.substr(6)));
    } else if (line.rfind("data:", 0) == 0) {
      data.append(text::trim(line.substr(5)));
    }
  }
  if (event != "nudge") return std::nullopt;
  auto nudge = json::decode_object<NudgeData>(data);
  if (nudge && nudge->reason) return std::move(*nudge->reason);
  return std::string("command");
}

std::vector<std::string> BlockBuffer::append(std::string_view chunk) {
  // The pending bytes hold no pair, so a new one starts at the last old byte at the earliest:
  // only the new bytes are scanned, however long the incomplete block grows.
  std::size_t from = pending_.empty() ? 0 : pending_.size() - 1;
  pending_.append(chunk);
  std::vector<std::string> blocks;
  std::size_t start = 0;
  for (;;) {
    auto pair = pending_.find("\n\n", from);
    if (pair == std::string::npos) break;
    blocks.push_back(text::lossy_utf8(std::string_view(pending_).substr(start, pair + 2 - start)));
    start = from = pair + 2;
  }
  pending_.erase(0, start);
  return blocks;
}

}  // namespace ovix::live
