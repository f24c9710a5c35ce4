// What making a new folder durable costs: the first save of a small data file into two folders not
// yet there (a data or configuration folder on a fresh machine), with the folders made as before
// (std::filesystem::create_directories, no sync) and as now (files::make_folders, each folder synced
// in its parent), the file written whole either way (files::write_atomic), side by side in
// alternating rounds, in a folder on disk.
//
//   build/<dir>/bench/data_folders_bench [ROUNDS] [DIR]     (default 21 rounds, below /tmp)
//
// The machine's dirty pages are written back (sync) before every save, untimed, so that neither
// pays for the other's.

#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "spread.hpp"

namespace {

namespace fs = std::filesystem;
namespace files = ovix::files;
using Clock = std::chrono::steady_clock;

constexpr long kTmpfsMagic = 0x01021994;
constexpr const char* kText = R"({"width":1200,"height":800,"x":40,"y":40,"maximized":false})";

// One first save below `root`, in milliseconds.
double save(const fs::path& root, bool synced_folders) {
  const fs::path folder = root / "share" / "com.example.app";
  ::sync();
  const auto start = Clock::now();
  if (synced_folders) {
    (void)files::make_folders(folder);
  } else {
    std::error_code ec;
    fs::create_directories(folder, ec);
  }
  if (!files::write_atomic(folder / "window-state.json", kText)) std::abort();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using ovix::bench::Spread;
using ovix::bench::spread;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "ovix-bench-folders";
  fs::remove_all(base);
  fs::create_directories(base);
  struct statfs info {};
  if (::statfs(base.c_str(), &info) == 0 && info.f_type == kTmpfsMagic)
    std::printf("note: %s is tmpfs, where a sync costs nothing\n", base.c_str());

  std::vector<double> before, after, added;
  for (int round = 0; round <= rounds; ++round) {
    const fs::path root = base / ("round-" + std::to_string(round));
    const bool after_first = round % 2 == 1;
    double b = 0, a = 0;
    for (bool synced : {after_first, !after_first})
      (synced ? a : b) = save(root / (synced ? "after" : "before"), synced);
    if (round == 0) continue;  // warm-up
    before.push_back(b);
    after.push_back(a);
    added.push_back(a - b);
  }
  fs::remove_all(base);
  const auto print = [](const char* name, const Spread& s) {
    std::printf("%-34s %8.3f / %8.3f / %8.3f\n", name, s.min, s.median, s.max);
  };
  std::printf("%d rounds, ms min / median / max\n", rounds);
  print("before: folders not synced", spread(before));
  print("after: each synced in its parent", spread(after));
  print("after - before (same round)", spread(added));
  return 0;
}
