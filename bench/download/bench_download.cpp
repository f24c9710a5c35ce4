// The installer download against the curl command line: the same local file from the same
// local server, several rounds side by side, median time ratio (ours / curl) and peak memory.
//
//   bench_download [--size-mib N] [--rounds N] [--dir PATH] [--curl PATH]
//
// The server on 127.0.0.1 answers the installer link and serves the file with sendfile(2), so the
// clients are what is measured. "Ours" is the whole start_download path: link request, transfer
// into the partial file, size check and rename.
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
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "download/download.hpp"
#include "platform/credential_store.hpp"
#include "session/session.hpp"
#include "support/fake_shell.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  std::uint64_t size_mib = 1024;
  int rounds = 5;
  fs::path dir;
  std::string curl = "/usr/bin/curl";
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

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs curl into `out`; answers its wall time and its peak RSS in KiB.
std::pair<double, long> run_curl(const Options& o, const std::string& url, const fs::path& out) {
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
  return {t, usage.ru_maxrss};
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
    else if (k == "--dir")
      o.dir = argv[i + 1];
    else if (k == "--curl")
      o.curl = argv[i + 1];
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
  ::setenv("OVIX_API_BASE", server.base().c_str(), 1);
  ovix::session::init(std::make_shared<ovix::platform::MemoryCredentialStore>(), "bench");
  ovix::session::save_session("bench-token", "bench");
  ovix::test::FakeShell shell;
  shell.set_app_data_dir(o.dir / "data");
  auto ctx = std::make_shared<ovix::AppContext>();
  ctx->shell = &shell;
  ovix::AppHandle app(ctx);
  const fs::path ours_file = o.dir / "data" / "downloads" / "bench.bin";
  const fs::path curl_file = o.dir / "curl.bin";

  std::vector<double> ours_t, curl_t;
  long ours_peak_growth = 0, curl_peak = 0;
  for (int round = 0; round < o.rounds; ++round) {
    auto ours = [&] {
      fs::remove(ours_file);
      ovix::download::init("bench-device");
      shell.clear_events();
      const long before = status_kib("VmRSS:");
      reset_peak();
      auto t0 = Clock::now();
      ovix::download::start(app);
      const double t = seconds_since(t0);
      auto state = ovix::download::get_state();
      if (state.status != "done" || fs::file_size(ours_file) != size) {
        std::fprintf(stderr, "our download failed: %s %s\n", state.status.c_str(),
                     state.error.value_or("").c_str());
        std::exit(1);
      }
      ours_peak_growth = std::max(ours_peak_growth, status_kib("VmHWM:") - before);
      ours_t.push_back(t);
    };
    auto curl = [&] {
      fs::remove(curl_file);
      auto [t, rss] = run_curl(o, server.base() + "/file.bin", curl_file);
      if (fs::file_size(curl_file) != size) {
        std::fprintf(stderr, "curl wrote the wrong size\n");
        std::exit(1);
      }
      curl_peak = std::max(curl_peak, rss);
      curl_t.push_back(t);
    };
    // Alternate who goes first so that neither always meets a warmer page cache.
    if (round % 2 == 0) {
      ours();
      curl();
    } else {
      curl();
      ours();
    }
    std::printf("round %d: ours %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s)\n", round + 1, ours_t.back(),
                static_cast<double>(o.size_mib) / ours_t.back(), curl_t.back(),
                static_cast<double>(o.size_mib) / curl_t.back());
    std::fflush(stdout);
  }
  fs::remove(ours_file);
  fs::remove(curl_file);
  fs::remove(source);

  const double mo = median(ours_t), mc = median(curl_t);
  std::printf("median: ours %.3f s, curl %.3f s, ratio ours/curl %.3f (goal <= 1.05)\n", mo, mc, mo / mc);
  std::printf(
      "peak memory: ours +%ld KiB over its resting RSS during a transfer; curl process peak RSS %ld KiB\n",
      ours_peak_growth, curl_peak);
  std::printf("process peak RSS (VmHWM over the whole run) %ld KiB for a %llu MiB file\n",
              status_kib("VmHWM:"), static_cast<unsigned long long>(o.size_mib));
  fs::remove_all(o.dir);
  return 0;
}
