// Reading the event stream: accepting the opening, cutting blocks, and the nudge of a block.
#include <gtest/gtest.h>

#include "live/live.hpp"

namespace ovix {
namespace {

platform::http::Response head(long status, std::optional<std::string> type) {
  platform::http::Response r;
  r.status = status;
  if (type) r.headers.emplace_back("Content-Type", *type);
  return r;
}

TEST(StreamOpening, OnlyStatus200WithTheEventStreamType) {
  struct Case {
    long status;
    std::optional<std::string> type;
    bool accepted;
  } cases[] = {
      {200, "text/event-stream", true},    {200, "text/event-stream; charset=utf-8", true},
      {200, "text/event-stream\tx", true}, {200, "TEXT/event-stream", false},
      {200, "text/plain", false},          {200, "text/event-streak", false},
      {200, std::nullopt, false},          {200, "text/event-stream; name=\xc3\xa9", false},
      {204, "text/event-stream", false},   {404, "text/event-stream", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(live::accepts_stream(head(c.status, c.type)), c.accepted)
        << c.status << " " << c.type.value_or("-");
}

TEST(Nudge, ReasonOfABlock) {
  struct Case {
    const char* block;
    std::optional<std::string> reason;
  } cases[] = {
      {"event: nudge\ndata: {\"reason\":\"update\"}\n\n", "update"},
      {"event:nudge\r\ndata:{\"reason\":\"announcements\"}\r\n\n", "announcements"},
      // The two halves of one object on two data lines are joined.
      {"event: nudge\ndata: {\"reason\":\ndata:  \"update\"}\n\n", "update"},
      {"event: other\nevent: nudge\ndata: {\"reason\":\"x\"}\n\n", "x"},
      {"event: nudge\nevent: other\ndata: {\"reason\":\"x\"}\n\n", std::nullopt},
      {"event: nudge\ndata: {\"reason\":\"  spaced \"}\n\n", "  spaced "},
      {"event: nudge\ndata: {\"reason\":\"\"}\n\n", ""},
      // Unreadable data still asks for a sync.
      {"event: nudge\n\n", "command"},
      {"event: nudge\ndata: not json\n\n", "command"},
      {"event: nudge\ndata: [\"update\"]\n\n", "command"},
      {"event: nudge\ndata: {\"reason\":5}\n\n", "command"},
      {"event: nudge\ndata: {\"why\":\"update\"}\n\n", "command"},
      {"event: nudge\ndata: {\"reason\":null}\n\n", "command"},
      {"event: nudge\ndata: {\"reason\":\"update\",\"reason\":\"announcements\"}\n\n", "command"},
      {"event: nudge\ndata: {\"why\":5,\"reason\":\"update\",\"why\":6}\n\n", "update"},
      {"event: nudge\ndata: {\"reason\":\"update\"} x\n\n", "command"},
      // Not a nudge.
      {"data: {\"reason\":\"update\"}\n\n", std::nullopt},
      {"event: ping\ndata: {}\n\n", std::nullopt},
      {": comment\n\n", std::nullopt},
      {"Event: nudge\ndata: {}\n\n", std::nullopt},
      {" event: nudge\n\n", std::nullopt},
      // id, retry and other fields are ignored.
      {"id: 7\nretry: 100\nevent: nudge\nfoo: bar\ndata: {\"reason\":\"update\"}\n\n", "update"},
  };
  for (const auto& c : cases) EXPECT_EQ(live::parse_nudge(c.block), c.reason) << c.block;
}

TEST(Blocks, EndAtTheFirstPairOfLineFeeds) {
  live::BlockBuffer buffer;
  EXPECT_TRUE(buffer.append("event: nudge\ndata: {\"reason\"").empty());
  auto blocks = buffer.append(":\"update\"}\n\nevent: nudge\n\nevent: nu");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], "event: nudge\ndata: {\"reason\":\"update\"}\n\n");
  EXPECT_EQ(blocks[1], "event: nudge\n\n");
  EXPECT_EQ(buffer.pending(), 9u);
  EXPECT_EQ(buffer.append("dge\n").size(), 0u);
  EXPECT_EQ(buffer.append("\n").size(), 1u);
  EXPECT_EQ(buffer.pending(), 0u);

  // CR LF line ends never form a pair of line feeds.
  EXPECT_TRUE(buffer.append("event: nudge\r\n\r\n").empty());
  live::BlockBuffer fresh;
  // Invalid UTF-8 is replaced, not dropped.
  auto bad = fresh.append("event: nudge\ndata: \xff\n\n");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0], "event: nudge\ndata: \xef\xbf\xbd\n\n");
  EXPECT_EQ(live::parse_nudge(bad[0]), "command");
}

// The same blocks and the same pending tail however the stream is cut into chunks.
TEST(Blocks, SameBlocksForEveryCutOfTheStream) {
  const std::string stream =
      "event: nudge\ndata: {\"reason\":\"update\"}\n\n"
      ": comment\n\n\n"                                       // a third line feed starts the next block
      "event: nudge\r\ndata: \xe6\x9b\xb4\xe6\x96\xb0\r\n\n"  // a character cut anywhere stays whole
      "event: nudge\r\n\r\n\r\n\n"                            // CR LF never pairs, LF LF does
      "data: \xff\n\n"                                        // invalid UTF-8 replaced
      "\n\n"
      "event: nu";
  const std::vector<std::string> expected = {
      "event: nudge\ndata: {\"reason\":\"update\"}\n\n",
      ": comment\n\n",
      "\nevent: nudge\r\ndata: \xe6\x9b\xb4\xe6\x96\xb0\r\n\n",
      "event: nudge\r\n\r\n\r\n\n",
      "data: \xef\xbf\xbd\n\n",
      "\n\n",
  };
  auto split = [&](const std::vector<std::size_t>& cuts) {
    live::BlockBuffer buffer;
    std::vector<std::string> blocks;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      for (auto& b : buffer.append(std::string_view(stream).substr(from, cut - from))) blocks.push_back(b);
      from = cut;
    }
    for (auto& b : buffer.append(std::string_view(stream).substr(from))) blocks.push_back(b);
    EXPECT_EQ(buffer.pending(), 9u);
    return blocks;
  };
  EXPECT_EQ(split({}), expected);
  for (std::size_t cut = 0; cut <= stream.size(); ++cut)
    EXPECT_EQ(split({cut}), expected) << "cut at " << cut;
  for (std::size_t a = 0; a <= stream.size(); ++a)
    for (std::size_t b = a; b <= stream.size(); ++b)
      ASSERT_EQ(split({a, b}), expected) << "cuts at " << a << " and " << b;
  std::vector<std::size_t> every(stream.size());
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
  EXPECT_EQ(split(every), expected);  // a byte at a time
}

}  // namespace
}  // namespace ovix
