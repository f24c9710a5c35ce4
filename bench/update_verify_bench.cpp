// Memory growth while the updater verifies a large package, in both minisign signature forms,
// side by side with the minisign tool verifying the same file and signatures.
//
//   build/<dir>/bench/update_verify_bench [MiB]     (default 256; needs the minisign tool)
//
// Ours: the peak resident size reached during minisign::verify_file minus the resident size just
// before it (the peak is reset first through /proc/self/clear_refs). The tool: its whole peak
// resident size, from wait4. Exits 1 when our growth reaches 32 MiB in either form.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app_update/minisign.hpp"
#include "system/system.hpp"

namespace {

namespace fs = std::filesystem;
namespace minisign = ovix::app_update::minisign;
using Clock = std::chrono::steady_clock;

constexpr double kLimitMiB = 32;
// An absolute path, because tool() hands it to execl, which does not search PATH.
constexpr const char* kTool = "/usr/bin/minisign";

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char* field) {
  // Reads word by word: a field name, then either its number or the rest of its line thrown away.
  // Gives -1 when the field is absent or the file cannot be opened.
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    // The colon belongs to the word in the file, so "VmRSS" is compared as "VmRSS:".
    if (key == std::string(field) + ":") {
      long kib = 0;
      in >> kib;
      return kib;
    }
    // Drops the values of a field not asked for, so that the next word read is a field name again.
    in.ignore(1 << 10, '\n');
  }
  return -1;
}

// Writing 5 makes the kernel lower VmHWM to the current resident size; without it the mark would
// still hold the highest point of the process's earlier work.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  // The stream buffers the write, so a refusal by the kernel shows in its state only after this
  // flush.
  out.flush();
  return static_cast<bool>(out);
}

// Incompressible bytes, written 1 MiB at a time.
void make_package(const fs::path& path, std::size_t mib) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
  // Must not be zero, since shifts and xors of zero stay zero. It lives outside both loops, so
  // each block continues the sequence instead of repeating the one before.
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (std::size_t i = 0; i < mib; ++i) {
    for (auto& w : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

bool run_tool(const std::vector<std::string>& args) {
  auto out = ovix::system::run(kTool, args);
  if (!out.success())
    std::fprintf(stderr, "minisign %s failed: %s\n", args[0].c_str(), out.stderr_text.c_str());
  return out.success();
}

// A private folder below the system's temporary folder, removed at the end.
struct WorkDir {
  // Empty when the folder could not be made: main then exits with 2 and the destructor removes
  // nothing.
  fs::path path;
  WorkDir() {
    std::string pattern = (fs::temp_directory_path() / "ovix-verify-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~WorkDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// The size in `mib` differs by source: growth during the call from ours(), the whole process's
// peak from tool(). `ok` stays false on every early return.
struct Measure {
  bool ok = false;
  double mib = 0;
  double seconds = 0;
};

Measure ours(const fs::path& pub, const fs::path& sig_file, const fs::path& package) {
  Measure m;
  auto key = minisign::parse_public_key(read(pub));
  auto sig = minisign::parse_signature(read(sig_file));
  if (!key || !sig) return m;
  // Comes after the key and signature are read and parsed, so that what this took does not count
  // as the verification's peak.
  if (!reset_peak()) {
    std::fprintf(stderr, "cannot reset the peak through /proc/self/clear_refs\n");
    return m;
  }
  long before = status_kib("VmRSS");
  auto t0 = Clock::now();
  auto refused = minisign::verify_file(*key, *sig, package);
  m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  long peak = status_kib("VmHWM");
  m.ok = !refused;
  if (refused) std::fprintf(stderr, "refused: %s\n", refused->text.c_str());
  // Both figures are in KiB: 10240 before and a peak of 14336 give 4.0 MiB.
  m.mib = static_cast<double>(peak - before) / 1024.0;
  return m;
}

// Forks by itself because wait4 then reports the resource usage of exactly this child. The time
// includes starting the process.
Measure tool(const fs::path& pub, const fs::path& sig_file, const fs::path& package) {
  Measure m;
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    // The tool's standard output is discarded to keep it out of the printed table; its errors
    // still reach stderr.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(kTool, kTool, "-V", "-q", "-p", pub.c_str(), "-m", package.c_str(), "-x", sig_file.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // A failed exec ends the child with 127, so a missing tool counts as not ok.
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  m.mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 and ends in the usage message.
  std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  if (mib == 0) {
    std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
    return 2;
  }
  WorkDir dir;
  if (dir.path.empty()) return 2;
  auto pub = dir.path / "bench.pub", key = dir.path / "bench.key", package = dir.path / "package";
  // With -W the secret key has no password, so neither this step nor the signing below stops to
  // ask for one.
  if (!run_tool({"-G", "-W", "-p", pub.string(), "-s", key.string()})) return 2;
  make_package(package, mib);

  std::printf("verifying a %zu MiB package (growth limit %.0f MiB)\n\n", mib, kLimitMiB);
  std::printf("| form       | ours: growth MiB | ours: s | minisign -V: peak RSS MiB | minisign -V: s |\n");
  std::printf("|------------|-----------------:|--------:|--------------------------:|---------------:|\n");
  bool within = true;
  for (bool legacy : {false, true}) {
    auto sig = dir.path / (legacy ? "legacy.minisig" : "prehashed.minisig");
    std::vector<std::string> args{"-S",         "-s", key.string(),          "-m", package.string(), "-x",
                                  sig.string(), "-t", "OVIX Optimizer 2.1.0"};
    // The legacy form signs the file's bytes themselves, the default one their hash; both are made
    // over the same package.
    if (legacy) args.push_back("-l");
    if (!run_tool(args)) return 2;
    auto a = ours(pub, sig, package);
    auto b = tool(pub, sig, package);
    // Figures of a failed verification mean nothing, so this ends with 2, apart from the 1 that
    // reports too much growth.
    if (!a.ok || !b.ok) {
      std::fprintf(stderr, "verification failed (ours %d, minisign %d)\n", a.ok, b.ok);
      return 2;
    }
    std::printf("| %-10s | %16.1f | %7.2f | %25.1f | %14.2f |\n", legacy ? "legacy" : "pre-hashed", a.mib,
                a.seconds, b.mib, b.seconds);
    // Strictly below, so exactly 32 MiB fails. The loop goes on after a miss, and both rows are
    // printed before the verdict.
    within = within && a.mib < kLimitMiB;
  }
  if (!within) std::printf("\nFAIL: our growth reached %.0f MiB\n", kLimitMiB);
  return within ? 0 : 1;
}
