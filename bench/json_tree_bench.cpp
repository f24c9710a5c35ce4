// Memory of the JSON reader per byte of document: the 10,000-announcement answer (as the demo
// service sends it) and arrays of ones, `[1,1,1,…]`, of the same size and of 8 MiB. Every heap
// block is counted at its real size in the allocator (malloc_usable_size plus the chunk header),
// so "peak" is the most the parse held at once and "kept" what the finished tree holds.
//
//   build/<dir>/bench/json_tree_bench [rounds]
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "support/demo_announcements.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  std::size_t now = g_live += malloc_usable_size(p) + sizeof(void*);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void counted_free(void* p) {
  if (!p) return;
  g_live -= malloc_usable_size(p) + sizeof(void*);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return counted_alloc(n);
}
void* operator new[](std::size_t n) {
  return counted_alloc(n);
}
void operator delete(void* p) noexcept {
  counted_free(p);
}
void operator delete[](void* p) noexcept {
  counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  counted_free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
using ovix::json::Value;

std::string ones(std::size_t bytes) {
  std::string s = "[1";
  while (s.size() + 3 <= bytes) s += ",1";
  s += ']';
  return s;
}

struct Figures {
  double peak_per_byte = 0, kept_per_byte = 0, ms = 0;
  bool ok = false;
};

Figures measure(const std::string& doc) {
  Figures f;
  const std::size_t base = g_live.load();
  g_peak = base;
  auto t0 = Clock::now();
  {
    auto v = ovix::json::parse(doc);
    f.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    f.ok = v.ok();
    f.kept_per_byte = static_cast<double>(g_live.load() - base) / static_cast<double>(doc.size());
  }
  f.peak_per_byte = static_cast<double>(g_peak.load() - base) / static_cast<double>(doc.size());
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  struct Doc {
    const char* name;
    std::string text;
  };
  std::vector<Doc> docs;
  docs.push_back({"10,000 announcements", ovix::test::demo_announcements_answer(10'000)});
  docs.push_back({"[1,1,1,…] same size", ones(docs[0].text.size())});
  docs.push_back({"[1,1,1,…] 8 MiB", ones(8u << 20)});
  std::printf("%-22s %10s %12s %12s %10s\n", "document", "bytes", "peak B/B", "kept B/B", "parse ms");
  for (const auto& d : docs) {
    std::vector<Figures> runs;
    for (int r = 0; r < rounds; ++r) runs.push_back(measure(d.text));
    std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.ms < b.ms; });
    const Figures& m = runs[runs.size() / 2];
    std::printf("%-22s %10zu %12.2f %12.2f %10.1f%s\n", d.name, d.text.size(), m.peak_per_byte,
                m.kept_per_byte, m.ms, m.ok ? "" : "  (refused)");
  }
  return 0;
}
