#include "nginx.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "test_ca.hpp"

extern char** environ;

namespace ovix::test {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

// A port nothing listens on just now (the kernel's pick for a socket closed at once).
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

Nginx::Nginx(std::filesystem::path root, Options options) : root_(std::move(root)), options_(options) {
  // Another process may take the port between our pick and nginx's bind: pick again.
  for (int attempt = 0; attempt < 5 && !running(); ++attempt) start(free_port());
  if (!running()) ADD_FAILURE() << "nginx did not start (" << kProgram << "):\n" << log();
}

bool Nginx::start(int port) {
  const auto& d = dir_.path();
  const TestCa& ca = options_.ca ? *options_.ca : TestCa::shared();
  std::ostringstream conf;
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "pid " << (d / "nginx.pid").string() << ";\nerror_log " << (d / "error.log").string() << " info;\n"
       << "events { worker_connections 64; }\nhttp {\n  access_log off;\n  default_type "
          "application/octet-stream;\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    conf << "  " << temp << "_temp_path " << (d / temp).string() << ";\n";
  conf << "  server {\n    listen 127.0.0.1:" << port << (options_.https ? " ssl" : "") << ";\n"
       << "    root " << root_.string() << ";\n";
  if (options_.https)
    conf << "    ssl_certificate " << ca.server_cert.string() << ";\n    ssl_certificate_key "
         << ca.server_key.string() << ";\n";
  if (options_.ignore_ranges) conf << "    max_ranges 0;\n";
  conf << "  }\n}\n";
  std::ofstream(d / "nginx.conf") << conf.str();

  std::vector<std::string> args = {
      kProgram, "-p", d.string(), "-c", (d / "nginx.conf").string(), "-e", (d / "error.log").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (d / "stdout.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       std::chrono::steady_clock::now() < until;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;  // it gave up (the port was taken)
    if (accepts(port)) {
      pid_ = pid;
      port_ = port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return false;
}

Nginx::~Nginx() {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string Nginx::base_url() const {
  return std::string(options_.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string Nginx::log() const {
  std::string out;
  for (const char* name : {"error.log", "stdout.log"}) {
    std::ifstream in(dir_.path() / name);
    out += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

}  // namespace ovix::test
