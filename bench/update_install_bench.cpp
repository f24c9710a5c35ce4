// What making the update durable costs: the install's file work on a bundle of a realistic size,
// without any sync (as the install did before) and with the syncs it makes now, side by side in
// alternating rounds, in a folder on disk.
//
//   build/<dir>/bench/update_install_bench [ROUNDS] [DIR]     (default 7 rounds, below /tmp)
//
// One round: the downloaded package written into a fresh staging folder beside an installed bundle,
// unpacked, the new bundle swapped in and the old one removed. "before" does only that; "after"
// syncs the package, the unpacked bundle (files and folders) and, after the swap, the folder, as
// the install does now (app_update::swap_in). The machine's dirty pages are written back (sync)
// before every round, untimed, so that neither pays for the other's.

#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app_update/archive.hpp"
#include "app_update/staging.hpp"
#include "app_update/swap.hpp"
#include "platform/fs.hpp"
#include "spread.hpp"
#include "system/system.hpp"

namespace {

namespace fs = std::filesystem;
namespace app_update = ovix::app_update;
using Clock = std::chrono::steady_clock;

constexpr const char* kBundle = "OVIX Optimizer.app";
constexpr long kTmpfsMagic = 0x01021994;

// Incompressible bytes, as a signed program or a compressed resource is.
std::string noise(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x);
  }
  return out;
}

void put(const fs::path& p, const std::string& bytes, bool program = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  if (program) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A bundle laid out like the product's: the program, the control program, a network extension, an
// icon, the code signature and 300 localised resources: 45 MiB in 307 files and 47 folders.
std::size_t make_bundle(const fs::path& app) {
  std::size_t files = 0;
  auto add = [&](const fs::path& rel, std::size_t size, bool program = false) {
    put(app / rel, noise(size, ++files), program);
  };
  add("Contents/MacOS/ovix-optimizer", 24u << 20, true);
  add("Contents/Resources/native/ovixctl", 8u << 20, true);
  add("Contents/Library/SystemExtensions/com.halvo.netext.systemextension/Contents/MacOS/netext", 6u << 20,
      true);
  add("Contents/Library/SystemExtensions/com.halvo.netext.systemextension/Contents/Info.plist", 2048);
  add("Contents/Resources/AppIcon.icns", 1u << 20);
  add("Contents/Info.plist", 3072);
  add("Contents/_CodeSignature/CodeResources", 60u << 10);
  const char* languages[] = {"zh-Hans", "zh-Hant", "en", "ja", "ko", "Base"};
  for (int i = 0; i < 300; ++i) {
    fs::path dir = fs::path("Contents/Resources") / (std::string(languages[i % 6]) + ".lproj") /
                   ("part" + std::to_string(i % 5));
    add(dir / ("strings-" + std::to_string(i) + ".strings"), 2048 + static_cast<std::size_t>(i % 20) * 2048);
  }
  return files;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Says what failed; the run's result for it.
double failed(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  return -1;
}

// One install's file work; the seconds it took, or a negative number when a step failed.
double install_once(const fs::path& installed, const std::string& package, bool durable) {
  auto staging = app_update::Staging::create(installed);
  if (!staging) return failed("staging: " + staging.error());
  auto t0 = Clock::now();
  fs::path file = staging->dir() / "package";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(package.data(), static_cast<std::streamsize>(package.size()));
    if (!out.flush()) return failed("cannot write the package");
  }
  if (durable && !ovix::files::sync_file(file)) return failed("cannot sync the package");
  fs::path unpacked = staging->dir() / "unpacked";
  fs::create_directory(unpacked);
  if (auto done = app_update::unpack(file, unpacked); !done) return failed("unpack: " + done.error());
  fs::path fresh = unpacked / kBundle;
  if (durable) {
    if (auto refused = app_update::swap_in(fresh, installed, staging->dir()))
      return failed("swap: " + refused->text);
  } else {
    if (auto ec = app_update::exchange_paths(fresh, installed)) return failed("exchange: " + ec.message());
    std::error_code ec;
    fs::remove_all(fresh, ec);
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

using ovix::bench::Spread;
using ovix::bench::spread;

// A private folder below `base`, removed at the end.
struct WorkDir {
  fs::path path;
  explicit WorkDir(const fs::path& base) {
    std::string pattern = (base / "ovix-install-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~WorkDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  if (rounds < 1) {
    std::fprintf(stderr, "usage: %s [ROUNDS] [DIR]\n", argv[0]);
    return 2;
  }
  WorkDir dir(base);
  if (dir.path.empty()) return 2;
  struct statfs st {};
  if (::statfs(dir.path.c_str(), &st) == 0 && st.f_type == kTmpfsMagic)
    std::fprintf(stderr, "note: %s is on tmpfs, where a sync costs nothing\n", base.c_str());

  // The package: a tar.gz of the bundle, made once.
  fs::path src = dir.path / "src";
  std::size_t files = make_bundle(src / kBundle), folders = 1;
  for (const auto& e : fs::recursive_directory_iterator(src / kBundle)) folders += e.is_directory();
  fs::path package_file = dir.path / "package.tar.gz";
  auto tar = ovix::system::run("/usr/bin/tar", {"-czf", package_file.string(), "-C", src.string(), kBundle});
  if (!tar.success()) {
    failed("tar: " + tar.stderr_text);
    return 2;
  }
  const std::string package = read(package_file);
  fs::path installed = dir.path / "Applications" / kBundle;
  fs::create_directories(installed.parent_path());
  fs::rename(src / kBundle, installed);

  std::printf("installing a bundle of %zu files and %zu folders, package %.1f MiB, in %s (%s), %d rounds\n\n",
              files, folders, static_cast<double>(package.size()) / (1 << 20), base.c_str(),
              st.f_type == kTmpfsMagic ? "tmpfs" : "not tmpfs", rounds);
  std::vector<double> before, after, ratio;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    double t[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      bool durable = (k == 1) != (round % 2 == 1);  // alternate which goes first
      ::sync();
      t[durable] = install_once(installed, package, durable);
      if (t[durable] < 0) return 2;
    }
    if (round == 0) continue;
    before.push_back(t[0]);
    after.push_back(t[1]);
    ratio.push_back(t[1] / t[0]);
  }
  auto b = spread(before), a = spread(after), r = spread(ratio);
  std::printf("|                      | min    | median | max    |\n");
  std::printf("|----------------------|-------:|-------:|-------:|\n");
  std::printf("| before: no sync, s   | %6.3f | %6.3f | %6.3f |\n", b.min, b.median, b.max);
  std::printf("| after: synced, s     | %6.3f | %6.3f | %6.3f |\n", a.min, a.median, a.max);
  std::printf("| after / before       | %6.2f | %6.2f | %6.2f |\n", r.min, r.median, r.max);
  return 0;
}
