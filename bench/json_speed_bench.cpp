// Speed of the JSON reader on the demo service's 10,000-announcement answer, beside nlohmann's
// lexer with a handler that does nothing (the floor any reader on it stands on) and nlohmann's
// own tree. Each round times every reader as the best of a few parses, taken in turn, so a busy
// machine weighs on all of them alike; "× lexer" is the round's time over the lexer's. What
// a reader builds is freed after its clock stops.
//
//   build/<dir>/bench/json_speed_bench [rounds] [announcements]
//   build/<dir>/bench/json_speed_bench --once NAME [announcements]   one parse, for callgrind:
//     valgrind --tool=callgrind --toggle-collect='*read_NAME*' build/<dir>/bench/json_speed_bench --once NAME
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "json/json.hpp"
#include "json/read.hpp"
#include "spread.hpp"
#include "support/demo_announcements.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nl = nlohmann::json;

// Takes every event and keeps nothing: what is left is the lexer's own work.
struct NoOp {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(nl::number_integer_t) { return true; }
  bool number_unsigned(nl::number_unsigned_t) { return true; }
  bool number_float(nl::number_float_t, const nl::string_t&) { return true; }
  bool string(nl::string_t&) { return true; }
  bool binary(nl::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(nl::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// What a reader built, kept until its clock has stopped: taking a tree apart is not reading it.
struct Kept {
  std::optional<nl> dom;
  std::optional<ovix::Result<ovix::json::Value>> tree;
  std::optional<ovix::Result<ovix::api::AnnResp>> records;
};

// Each answers whether the text was read, so that nothing is optimized away.
[[gnu::noinline]] bool read_lexer(std::string_view text, Kept&) {
  NoOp h;
  return nl::sax_parse(text.begin(), text.end(), &h, nl::input_format_t::json, true, false);
}

[[gnu::noinline]] bool read_dom(std::string_view text, Kept& kept) {
  return !kept.dom.emplace(nl::parse(text.begin(), text.end(), nullptr, false)).is_discarded();
}

[[gnu::noinline]] bool read_tree(std::string_view text, Kept& kept) {
  return kept.tree.emplace(ovix::json::parse(text)).ok();
}

// The tree in between is taken apart inside: that is part of reading the records.
[[gnu::noinline]] bool read_records(std::string_view text, Kept& kept) {
  auto& r = kept.records.emplace(ovix::json::decode<ovix::api::AnnResp>(text));
  return r.ok() && !r->announcements.empty();
}

struct Reader {
  const char* name;
  const char* label;
  bool (*read)(std::string_view, Kept&);
};

const Reader kReaders[] = {
    {"lexer", "nlohmann SAX lexer, no-op handler", read_lexer},
    {"dom", "nlohmann DOM parse", read_dom},
    {"tree", "json::parse", read_tree},
    {"records", "json::parse + AnnResp reader", read_records},
};

double ms_of_one(const Reader& r, std::string_view text) {
  Kept kept;
  auto t0 = Clock::now();
  bool ok = r.read(text, kept);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!ok) {
    std::fprintf(stderr, "%s refused the document\n", r.name);
    std::exit(1);
  }
  return ms;
}

using ovix::bench::Spread;
using ovix::bench::spread;

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--once") == 0) {
    std::size_t n = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 10'000;
    const std::string text = ovix::test::demo_announcements_answer(n);
    for (const auto& r : kReaders)
      if (Kept kept; std::strcmp(r.name, argv[2]) == 0) return r.read(text, kept) ? 0 : 1;
    std::fprintf(stderr, "no reader named %s\n", argv[2]);
    return 2;
  }
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10'000;
  const std::string text = ovix::test::demo_announcements_answer(n);
  constexpr int kParses = 5;
  constexpr std::size_t kCount = std::size(kReaders);

  std::vector<double> ms[kCount], ratio[kCount];
  for (int round = 0; round < rounds; ++round) {
    // Parse by parse in turn, so that a busy spell falls on every reader of the round.
    double t[kCount];
    std::fill(std::begin(t), std::end(t), 1e300);
    for (int p = 0; p < kParses; ++p)
      for (std::size_t i = 0; i < kCount; ++i) t[i] = std::min(t[i], ms_of_one(kReaders[i], text));
    for (std::size_t i = 0; i < kCount; ++i) {
      ms[i].push_back(t[i]);
      ratio[i].push_back(t[i] / t[0]);
    }
  }
  std::printf("%zu announcements, %zu bytes; %d rounds, best of %d parses each\n", n, text.size(), rounds,
              kParses);
  std::printf("%-36s %26s %24s\n", "reader", "ms (min / median / max)", "x lexer (min / med / max)");
  for (std::size_t i = 0; i < kCount; ++i) {
    Spread m = spread(ms[i]), r = spread(ratio[i]);
    std::printf("%-36s %8.1f / %6.1f / %6.1f %8.2f / %5.2f / %5.2f\n", kReaders[i].label, m.min, m.median,
                m.max, r.min, r.median, r.max);
  }
  return 0;
}
