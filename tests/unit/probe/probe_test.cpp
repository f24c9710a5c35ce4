// The probe's figures, and real connects to listening, closed and unanswering ports on loopback.
#include "probe/probe.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

#include "support/loopback_port.hpp"

namespace ovix {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

using test::LoopbackPort;

TEST(ProbeMedian, Table) {
  struct Case {
    std::vector<std::uint32_t> in;
    std::uint32_t out;
  };
  const Case cases[] = {{{}, 0},        {{7}, 7},       {{5, 1, 3}, 3},
                        {{13, 10}, 12}, {{10, 12}, 11}, {{4294967295u, 4294967295u}, 4294967295u}};
  for (const auto& c : cases) EXPECT_EQ(probe::median(c.in), c.out);
}

TEST(ProbeSummarize, Figures) {
  ProbeTarget t{"203.0.113.7", 443, "x"};
  NetworkSample six = probe::summarize(t, {20, 22, 21, 30, 20, 25}, "2026-03-05T00:00:00.001Z");
  EXPECT_EQ(six, (NetworkSample{"2026-03-05T00:00:00.001Z", 22, 0.0, 5, "203.0.113.7:443", 6, 6}));

  NetworkSample one = probe::summarize(t, {40}, "at");
  EXPECT_EQ(one.latency_ms, 40u);
  EXPECT_EQ(one.jitter_ms, std::nullopt);
  EXPECT_EQ(one.loss_pct, 83.3);

  NetworkSample none = probe::summarize(t, {}, "at");
  EXPECT_EQ(none, (NetworkSample{"at", std::nullopt, 100.0, std::nullopt, "203.0.113.7:443", 6, 0}));

  const double loss[] = {100.0, 83.3, 66.7, 50.0, 33.3, 16.7, 0.0};
  for (std::uint32_t n = 0; n <= 6; ++n)
    EXPECT_EQ(probe::summarize(t, std::vector<std::uint32_t>(n, 1), "at").loss_pct, loss[n]) << n;
}

TEST(ProbeConnect, ListeningClosedAndUnanswering) {
  LoopbackPort open(true), closed(false);
  EXPECT_TRUE(probe::connect_once("127.0.0.1", open.port()).has_value());
  EXPECT_TRUE(probe::connect_once("localhost", open.port()).has_value());
  EXPECT_FALSE(probe::connect_once("127.0.0.1", closed.port()).has_value());

  LoopbackPort full(true, 0);
  ASSERT_TRUE(full.fill_queue());
  auto t0 = Clock::now();
  EXPECT_FALSE(probe::connect_once("127.0.0.1", full.port(), milliseconds(300)).has_value());
  auto waited = Clock::now() - t0;
  EXPECT_GE(waited, milliseconds(290));
  EXPECT_LT(waited, milliseconds(1200));
}

TEST(ProbeConnect, UsesTheFamilyOfTheResolvedAddress) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "no IPv6 loopback";
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(::listen(fd, 16), 0);
  EXPECT_TRUE(probe::connect_once("::1", ntohs(a.sin6_port)).has_value());
  ::close(fd);
}

TEST(ProbeTargetRun, SixAttemptsWithPauses) {
  LoopbackPort open(true);
  auto t0 = Clock::now();
  NetworkSample s = probe::probe_target(open.target());
  EXPECT_GE(Clock::now() - t0, milliseconds(5 * 120));
  EXPECT_EQ(s.succeeded, 6u);
  EXPECT_EQ(s.attempts, 6u);
  EXPECT_EQ(s.loss_pct, 0.0);
  ASSERT_TRUE(s.latency_ms.has_value());
  ASSERT_TRUE(s.jitter_ms.has_value());
  EXPECT_EQ(s.target, "127.0.0.1:" + std::to_string(open.port()));
  EXPECT_EQ(s.at.size(), 24u);
}

TEST(ProbeBest, PickLowestEarlierOnTieElseFirst) {
  auto sample = [](const char* target, std::optional<std::uint32_t> latency) {
    NetworkSample s;
    s.target = target;
    s.latency_ms = latency;
    return s;
  };
  EXPECT_EQ(probe::pick_best({sample("a", 30), sample("b", 20), sample("c", 20)}).target, "b");
  EXPECT_EQ(probe::pick_best({sample("a", 20), sample("b", 20)}).target, "a");
  EXPECT_EQ(probe::pick_best({sample("a", std::nullopt), sample("b", 90)}).target, "b");
  EXPECT_EQ(probe::pick_best({sample("a", std::nullopt), sample("b", std::nullopt)}).target, "a");
}

TEST(ProbeBest, ChoosesReachableAndFirstWhenNoneAnswer) {
  LoopbackPort a(true), dead1(false), dead2(false);

  NetworkSample s = probe::probe_best({dead1.target(), a.target()});
  EXPECT_EQ(s.target, "127.0.0.1:" + std::to_string(a.port()));

  s = probe::probe_best({dead1.target(), dead2.target()});
  EXPECT_EQ(s.target, "127.0.0.1:" + std::to_string(dead1.port()));
  EXPECT_EQ(s.latency_ms, std::nullopt);
  EXPECT_EQ(s.loss_pct, 100.0);

  s = probe::probe_best({});
  EXPECT_EQ(s.target, "none");
  EXPECT_EQ(s.attempts, 0u);
  EXPECT_EQ(s.succeeded, 0u);
  EXPECT_EQ(s.loss_pct, 100.0);
  EXPECT_EQ(s.latency_ms, std::nullopt);
}

}  // namespace
}  // namespace ovix
