#include "tinyproxy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "loopback_port.hpp"

extern char** environ;

namespace ovix::test {
namespace {

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

Tinyproxy::Tinyproxy(Options options) : options_(std::move(options)) {
  // Another process may take the port between our pick and the proxy's bind: pick again.
  for (int attempt = 0; attempt < 5 && !running(); ++attempt) {
    const int port = LoopbackPort(false).port();
    start(port);
  }
  if (!running()) ADD_FAILURE() << "tinyproxy did not start (" << kProgram << "):\n" << log();
}

bool Tinyproxy::start(int port) {
  const auto& d = dir_.path();
  std::ostringstream conf;
  conf << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 64\n"
       << "LogFile \"" << (d / "tinyproxy.log").string() << "\"\nLogLevel Connect\n"
       << "Allow 127.0.0.1\nDisableViaHeader Yes\n";
  if (options_.basic_auth)
    conf << "BasicAuth " << options_.basic_auth->first << " " << options_.basic_auth->second << "\n";
  for (int p : options_.connect_ports) conf << "ConnectPort " << p << "\n";
  std::ofstream(d / "tinyproxy.conf") << conf.str();

  std::vector<std::string> args = {kProgram, "-d", "-c", (d / "tinyproxy.conf").string()};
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

Tinyproxy::~Tinyproxy() {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string Tinyproxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> Tinyproxy::requests() const {
  // The proxy writes a request's line once it has read it; the connection that carried it may
  // have ended a moment before.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::string> out;
  std::ifstream in(dir_.path() / "tinyproxy.log");
  const std::string marker = "): ";
  for (std::string line; std::getline(in, line);) {
    if (line.find("Request (file descriptor") == std::string::npos) continue;
    auto at = line.find(marker);
    if (at != std::string::npos) out.push_back(line.substr(at + marker.size()));
  }
  return out;
}

std::string Tinyproxy::log() const {
  std::string out;
  for (const char* name : {"tinyproxy.log", "stdout.log"}) {
    std::ifstream in(dir_.path() / name);
    out += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

}  // namespace ovix::test
