// The partial file's two ways with a piece: copied into the buffer and written out a megabyte at
// a time ("gathered"), or written from where it lies with one system call each ("direct"). Pieces
// are cut from a 1 MiB block refilled for every megabyte, as libcurl cuts them from its receive
// buffer; the rounds alternate the two ways. Wall, user and system time, min / median / max.
//
//   part_file_bench [--size-mib 1024] [--rounds 7] [--dir /dev/shm/x] [--pieces 16384,65536,262144]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "download/part_file.hpp"

namespace fs = std::filesystem;

namespace {

struct Times {
  double wall, user, sys;
};

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

Times write_through(const fs::path& path, std::uint64_t size, std::size_t piece, std::size_t direct_from) {
  std::vector<char> block(1 << 20);
  ovix::download::PartFile file(1 << 20, direct_from);
  if (auto failed = file.open(path, false)) {
    std::fprintf(stderr, "open: %s\n", failed->c_str());
    std::exit(1);
  }
  rusage u0{}, u1{};
  ::getrusage(RUSAGE_THREAD, &u0);
  const auto t0 = std::chrono::steady_clock::now();
  for (std::uint64_t done = 0; done < size; done += block.size()) {
    std::memset(block.data(), static_cast<int>(done >> 20), block.size());  // as a receive would
    for (std::size_t at = 0; at < block.size(); at += piece) {
      if (auto failed = file.write(std::string_view(block.data() + at, std::min(piece, block.size() - at)))) {
        std::fprintf(stderr, "write: %s\n", failed->c_str());
        std::exit(1);
      }
    }
  }
  if (file.flush()) std::exit(1);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::getrusage(RUSAGE_THREAD, &u1);
  file.close();
  fs::remove(path);
  return {wall, seconds(u1.ru_utime) - seconds(u0.ru_utime), seconds(u1.ru_stime) - seconds(u0.ru_stime)};
}

std::string spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  char out[64];
  std::snprintf(out, sizeof out, "%.3f / %.3f / %.3f", v.front(), median, v.back());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size_mib = 1024;
  int rounds = 7;
  fs::path dir = "/dev/shm/ovix-part-file-bench";
  std::vector<std::size_t> pieces = {16384, 65536, 262144};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--size-mib") {
      size_mib = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (k == "--rounds") {
      rounds = std::atoi(argv[i + 1]);
    } else if (k == "--dir") {
      dir = argv[i + 1];
    } else if (k == "--pieces") {
      pieces.clear();
      for (const char* p = argv[i + 1]; *p;) {
        char* end = nullptr;
        pieces.push_back(std::strtoull(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
      }
    } else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  fs::create_directories(dir);
  const fs::path path = dir / "bench.part";
  std::printf("%llu MiB per round, %d rounds, folder %s; min / median / max in seconds\n",
              static_cast<unsigned long long>(size_mib), rounds, dir.c_str());
  for (std::size_t piece : pieces) {
    std::vector<double> wall[2], user[2], sys[2];
    for (int round = 0; round < rounds; ++round) {
      for (int way : {round % 2, 1 - round % 2}) {
        // gathered: no piece is large enough to go direct; direct: every piece is
        const std::size_t direct_from = way == 0 ? std::numeric_limits<std::size_t>::max() : piece;
        const Times t = write_through(path, size_mib << 20, piece, direct_from);
        wall[way].push_back(t.wall);
        user[way].push_back(t.user);
        sys[way].push_back(t.sys);
      }
    }
    for (int way : {0, 1})
      std::printf("pieces of %7zu B, %-8s wall %s, user %s, sys %s\n", piece,
                  way == 0 ? "gathered" : "direct", spread(wall[way]).c_str(), spread(user[way]).c_str(),
                  spread(sys[way]).c_str());
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  return 0;
}
