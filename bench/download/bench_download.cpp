// The installer download against the curl command line and against dd: the same local file from
// the same local server, several rounds side by side. For each client the wall time, user CPU and
// peak memory; per round the ratios ours / curl and ours / dd, each with its minimum, median and
// maximum over the rounds; and the sizes of the pieces that libcurl handed to our transfer.
//
//   bench_download [--size-mib N] [--rounds N] [--warmup N] [--dir PATH] [--curl PATH] [--dd PATH]
//
// The server on 127.0.0.1 answers the installer link and serves the file with sendfile(2), so the
// clients are what is measured. "Ours" is the whole start_download path: link request, transfer
// into the partial file, size check, sync and rename. "dd" is the floor: the request is sent and the
// answer's head read here, then dd reads the body from that very socket and writes it into a file
// in 1 MiB blocks. Warm-up rounds (one by default) run all three clients untimed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "download/download.hpp"
#include "report/report.hpp"
#include "session/session.hpp"
#include "support/fake_shell.hpp"
#include "support/memory_credential_store.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  std::uint64_t size_mib = 1024;
  int rounds = 5;
  int warmup = 1;
  fs::path dir;
  std::string curl = "/usr/bin/curl";
  std::string dd = "/usr/bin/dd";
};

// A minimal HTTP/1.1 server: GET /api/app/installer answers the link, GET /file.bin the file.
class Server {
 public:
  Server(fs::path file, std::uint64_t size) : file_(std::move(file)), size_(size) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
      std::perror("listen");
      std::exit(1);
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  void loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::thread([this, c] {
        serve(c);
        ::close(c);
      }).detach();
    }
  }
  static bool send_all(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  void serve(int c) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    if (head.rfind("GET /api/app/installer", 0) == 0) {
      std::string body = R"({"ok":true,"installer":{"url":")" + base() +
                         R"(/file.bin","expiresAt":0,"ttlSeconds":600,"fileName":"bench.bin","totalBytes":)" +
                         std::to_string(size_) + R"(,"displayName":"bench"}})";
      send_all(c,
               "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body);
      return;
    }
    if (head.rfind("GET /file.bin", 0) != 0) {
      send_all(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    int f = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0) return;
    if (send_all(c,
                 "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n"
                 "Content-Length: " +
                     std::to_string(size_) + "\r\n\r\n")) {
      off_t off = 0;
      while (static_cast<std::uint64_t>(off) < size_) {
        ssize_t n = ::sendfile(c, f, &off, size_ - static_cast<std::uint64_t>(off));
        if (n <= 0) break;
      }
    }
    ::close(f);
    ::shutdown(c, SHUT_WR);
    while (::recv(c, buf, sizeof buf, 0) > 0) {
    }
  }

  fs::path file_;
  std::uint64_t size_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void make_file(const fs::path& path, std::uint64_t size) {
  std::vector<char> block(1 << 20);
  std::mt19937_64 rng(42);
  for (std::size_t i = 0; i < block.size(); i += 8) {
    std::uint64_t x = rng();
    std::memcpy(block.data() + i, &x, 8);
  }
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t left = size; left > 0;) {
    auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size()));
    block[0] = static_cast<char>(left);  // no two blocks alike
    out.write(block.data(), n);
    left -= static_cast<std::uint64_t>(n);
  }
}

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// Resets the peak RSS figure (VmHWM) to the current RSS.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Before each timed download: the one before it is removed (its unwritten pages with it) and the
// file system has written out what is left, so no client pays for another's write-back.
void settle(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One client's download: wall time, user and system CPU time, peak RSS in KiB.
struct Timed {
  double wall = 0;
  double user = 0;
  double sys = 0;
  long rss = 0;
};

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

Timed timed(double wall, const rusage& u) {
  return {wall, seconds(u.ru_utime), seconds(u.ru_stime), u.ru_maxrss};
}

// Runs curl into `out`.
Timed run_curl(const Options& o, const std::string& url, const fs::path& out) {
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::execl(o.curl.c_str(), "curl", "-s", "-f", "-o", out.c_str(), url.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double t = seconds_since(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed (status %d)\n", status);
    std::exit(1);
  }
  return timed(t, usage);
}

// Asks the server for the file on a socket of our own, reads the answer's head, then lets dd copy
// the body from that socket into `out` (wall time from the connect to dd's exit; CPU and memory
// are dd's).
Timed run_dd(const Options& o, int port, const fs::path& out) {
  auto t0 = Clock::now();
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  const std::string request = "GET /file.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    std::perror("send");
    std::exit(1);
  }
  // A byte at a time, so that not one byte of the body is taken from dd.
  std::string head;
  char ch = 0;
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
    if (::recv(sock, &ch, 1, 0) != 1) {
      std::fprintf(stderr, "dd: no answer head\n");
      std::exit(1);
    }
    head += ch;
  }
  const std::string of = "of=" + out.string();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(sock, 0);
    ::execl(o.dd.c_str(), "dd", of.c_str(), "bs=1M", "iflag=fullblock", "status=none",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double t = seconds_since(t0);
  ::close(sock);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "dd failed (status %d)\n", status);
    std::exit(1);
  }
  return timed(t, usage);
}

struct Spread {
  double min, median, max;
};

Spread spread(const std::vector<double>& v) {
  return {*std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end())};
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--size-mib")
      o.size_mib = std::strtoull(argv[i + 1], nullptr, 10);
    else if (k == "--rounds")
      o.rounds = std::atoi(argv[i + 1]);
    else if (k == "--warmup")
      o.warmup = std::atoi(argv[i + 1]);
    else if (k == "--dir")
      o.dir = argv[i + 1];
    else if (k == "--curl")
      o.curl = argv[i + 1];
    else if (k == "--dd")
      o.dd = argv[i + 1];
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (o.dir.empty())
    o.dir = fs::temp_directory_path() / ("ovix-bench-download-" + std::to_string(::getpid()));
  fs::create_directories(o.dir);
  const std::uint64_t size = o.size_mib << 20;
  const fs::path source = o.dir / "source.bin";
  std::printf("file: %llu MiB, rounds: %d, folder: %s\n", static_cast<unsigned long long>(o.size_mib),
              o.rounds, o.dir.c_str());
  make_file(source, size);

  Server server(source, size);
  ovix::test::FakeShell shell;
  shell.set_app_data_dir(o.dir / "data");
  // A fresh context with a download state of its own for every round.
  auto fresh_app = [&](ovix::download::Hooks hooks) {
    auto ctx = std::make_shared<ovix::AppContext>();
    ctx->shell = &shell;
    ctx->settings.api_base = server.base();
    ovix::AppHandle app(ctx);
    auto session = std::make_shared<ovix::session::Store>(
        std::make_shared<ovix::test::MemoryCredentialStore>(), "bench");
    session->save_session("bench-token", "bench");
    app.manage(session);
    // Telemetry without a session of its own sends nothing, so the rounds time the download alone.
    app.manage(std::make_shared<ovix::report::Reporter>(ovix::api::Service{server.base(), "bench-device", ""},
                                                        "bench", ovix::system::ToolPaths{},
                                                        std::make_shared<ovix::session::Store>(nullptr, "")));
    app.manage(std::make_shared<ovix::download::Downloads>("bench-device", std::move(hooks)));
    return app;
  };
  const fs::path ours_file = o.dir / "data" / "downloads" / "bench.bin";
  const fs::path curl_file = o.dir / "curl.bin";
  const fs::path dd_file = o.dir / "dd.bin";

  std::vector<Timed> ours_r, curl_r, dd_r;
  long ours_peak_growth = 0;
  // The pieces libcurl hands over, seen through the transfer's test hook: one call a piece.
  std::vector<std::uint64_t> pieces;
  ovix::download::Hooks hooks;
  std::uint64_t last_taken = 0;
  hooks.after_piece = [&](std::uint64_t taken) {
    pieces.push_back(taken - last_taken);
    last_taken = taken;
  };
  for (int round = -o.warmup; round < o.rounds; ++round) {
    const bool counted = round >= 0;
    auto ours = [&] {
      settle(o.dir);
      const ovix::AppHandle app = fresh_app(hooks);
      shell.clear_events();
      pieces.clear();
      pieces.reserve(1 << 20);
      last_taken = 0;
      const long before = status_kib("VmRSS:");
      reset_peak();
      // The transfer runs on this thread: its CPU time is this thread's.
      rusage u0{}, u1{};
      ::getrusage(RUSAGE_THREAD, &u0);
      auto t0 = Clock::now();
      ovix::download::start(app);
      const double t = seconds_since(t0);
      ::getrusage(RUSAGE_THREAD, &u1);
      auto state = app.state<ovix::download::Downloads>().state();
      if (state.status != "done" || fs::file_size(ours_file) != size) {
        std::fprintf(stderr, "our download failed: %s %s\n", state.status.c_str(),
                     state.error.value_or("").c_str());
        std::exit(1);
      }
      fs::remove(ours_file);
      if (!counted) return;
      ours_peak_growth = std::max(ours_peak_growth, status_kib("VmHWM:") - before);
      ours_r.push_back(
          {t, seconds(u1.ru_utime) - seconds(u0.ru_utime), seconds(u1.ru_stime) - seconds(u0.ru_stime), 0});
    };
    auto other = [&](const char* name, const fs::path& file, std::vector<Timed>& into, auto run) {
      return [&, name, file, run] {
        settle(o.dir);
        Timed r = run(file);
        if (fs::file_size(file) != size) {
          std::fprintf(stderr, "%s wrote the wrong size\n", name);
          std::exit(1);
        }
        fs::remove(file);
        if (counted) into.push_back(r);
      };
    };
    auto curl = other("curl", curl_file, curl_r,
                      [&](const fs::path& f) { return run_curl(o, server.base() + "/file.bin", f); });
    auto dd = other("dd", dd_file, dd_r, [&](const fs::path& f) { return run_dd(o, server.port(), f); });
    // Each round in another order, so that none always meets a warmer page cache or a file
    // system still writing out the one before.
    const std::vector<std::function<void()>> order[] = {{ours, curl, dd}, {curl, dd, ours}, {dd, ours, curl}};
    for (const auto& run : order[(round + o.warmup) % 3]) run();
    if (!counted) {
      std::printf("warm-up round done\n");
      continue;
    }
    const Timed &a = ours_r.back(), &c = curl_r.back(), &d = dd_r.back();
    std::vector<double> sizes(pieces.begin(), pieces.end());
    std::printf(
        "round %d: ours %.3f s (%.0f MiB/s, user %.3f s, sys %.3f s), curl %.3f s (user %.3f s, sys %.3f s), "
        "dd %.3f s (user %.3f s, sys %.3f s); ours/curl %.3f, ours/dd %.3f; %zu pieces, median %.0f B\n",
        round + 1, a.wall, static_cast<double>(o.size_mib) / a.wall, a.user, a.sys, c.wall, c.user, c.sys,
        d.wall, d.user, d.sys, a.wall / c.wall, a.wall / d.wall, pieces.size(),
        sizes.empty() ? 0.0 : median(sizes));
    std::fflush(stdout);
  }
  fs::remove(source);

  auto field = [](const std::vector<Timed>& of, double Timed::*f) {
    std::vector<double> v;
    for (const auto& r : of) v.push_back(r.*f);
    return spread(v);
  };
  auto ratios = [&](const std::vector<Timed>& other, double Timed::*f) {
    std::vector<double> r;
    for (std::size_t i = 0; i < ours_r.size(); ++i) r.push_back(ours_r[i].*f / other[i].*f);
    return spread(r);
  };
  auto print = [](const char* what, Spread s, const char* goal) {
    std::printf("%-17s min %.3f, median %.3f, max %.3f%s\n", what, s.min, s.median, s.max, goal);
  };
  print("ours wall s", field(ours_r, &Timed::wall), "");
  print("curl wall s", field(curl_r, &Timed::wall), "");
  print("dd wall s", field(dd_r, &Timed::wall), "");
  print("ours user s", field(ours_r, &Timed::user), "");
  print("curl user s", field(curl_r, &Timed::user), "");
  print("dd user s", field(dd_r, &Timed::user), "");
  print("ours/curl time", ratios(curl_r, &Timed::wall), "  (per round)");
  print("ours/dd time", ratios(dd_r, &Timed::wall), "  (per round; goal <= 1.1)");
  print("ours/curl user", ratios(curl_r, &Timed::user), "  (per round; goal <= 1)");
  long curl_peak = 0, dd_peak = 0;
  for (const auto& r : curl_r) curl_peak = std::max(curl_peak, r.rss);
  for (const auto& r : dd_r) dd_peak = std::max(dd_peak, r.rss);
  std::printf(
      "peak memory: ours +%ld KiB over its resting RSS during a transfer; peak RSS of the curl process %ld "
      "KiB, of dd %ld KiB\n",
      ours_peak_growth, curl_peak, dd_peak);
  std::printf("process peak RSS (VmHWM over the whole run) %ld KiB for a %llu MiB file\n",
              status_kib("VmHWM:"), static_cast<unsigned long long>(o.size_mib));
  fs::remove_all(o.dir);
  return 0;
}
