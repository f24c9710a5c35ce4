/*
 * Checks that a log message is built and delivered only while a sink is installed, and that it
 * carries exactly one prefix. The sink is shared state: a scoped object installs it and takes it
 * away, so a test must not leave one behind.
 */
#include "platform/log.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/log_sink.hpp"

namespace ovix::log {
namespace {

// Holds copies, since the sink is handed string views that need not outlast the call.
struct Line {
  Level level;
  std::string target, message;
};

TEST(Log, NoSinkMeansNothingIsBuilt) {
  EXPECT_FALSE(enabled());
  int built = 0;
  // Counts its calls, which shows whether the macro evaluated its message argument.
  auto message = [&] {
    ++built;
    return std::string("x");
  };
  OVIX_LOG(error, "ovix::test", message());
  EXPECT_EQ(built, 0);
  write(Level::error, "ovix::test", "dropped");  // no sink: goes nowhere, no crash
}

TEST(Log, SinkSeesLevelTargetAndPrefixedMessage) {
  std::vector<Line> lines;
  // Optional so that reset() can remove the sink in mid-test.
  std::optional<test::ScopedLogSink> sink;
  sink.emplace([&](Level l, std::string_view t, std::string_view m) {
    lines.push_back({l, std::string(t), std::string(m)});
  });
  OVIX_LOG(warn, "ovix::live", std::string("stream ended"));
  error("ovix::optimizer", "[OVIX] ovixctl stop 失败：x");
  sink.reset();
  info("ovix::test", "after removal");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, Level::warn);
  EXPECT_EQ(lines[0].target, "ovix::live");
  EXPECT_EQ(lines[0].message, "[OVIX] stream ended");
  EXPECT_EQ(lines[1].level, Level::error);
  EXPECT_EQ(lines[1].message, "[OVIX] ovixctl stop 失败：x");  // prefix not doubled
  EXPECT_FALSE(enabled());
}

}  // namespace
}  // namespace ovix::log
