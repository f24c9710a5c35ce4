#include "platform/single_instance.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/single_instance_system.hpp"

namespace ovix::platform {

namespace sys = instance_sys;

std::string handover_message(const std::vector<std::string>& args, const std::string& cwd) {
  std::string message = cwd;
  message.push_back('\0');
  for (const auto& a : args) {
    message += a;
    message.push_back('\0');
  }
  if (message.size() > kHandoverLimit) message.resize(kHandoverLimit);
  return message;
}

Handover read_handover(std::string_view message) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::size_t end = message.find('\0', pos);
    if (end == std::string_view::npos) break;
    parts.emplace_back(message.substr(pos, end - pos));
    pos = end + 1;
  }
  Handover h;
  if (!parts.empty()) {
    h.cwd = std::move(parts.front());
    parts.erase(parts.begin());
  }
  h.args = std::move(parts);
  return h;
}

SingleInstance::~SingleInstance() {
  release();
}

bool SingleInstance::take_lock() {
  if (lock_fd_ < 0) lock_fd_ = sys::open_lock(lock_path_);
  return lock_fd_ >= 0 && sys::try_lock(lock_fd_);
}

bool SingleInstance::acquire(const std::filesystem::path& dir, const std::string& name,
                             const std::vector<std::string>& args, const std::string& cwd) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  lock_path_ = dir / (name + ".lock");
  socket_path_ = dir / (name + ".sock");
  const std::string message = handover_message(args, cwd);
  // The running instance may still be starting, or just ending: try both ways for a while.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (take_lock()) return true;
    if (lock_fd_ < 0) return true;  // no usable lock file: run without the facility
    if (sys::send_message(socket_path_, message)) return false;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void SingleInstance::listen(Handler handler) {
  if (lock_fd_ < 0) return;
  int fd = sys::listen_at(socket_path_);
  if (fd < 0) return;
  socket_fd_ = fd;
  std::thread([fd, handler = std::move(handler)] {
    std::string message;
    while (sys::next_message(fd, kHandoverLimit, message)) {
      Handover h = read_handover(message);
      if (handler) handler(std::move(h.args), std::move(h.cwd));
    }
  }).detach();
}

void SingleInstance::release() {
  int fd = socket_fd_.exchange(-1);
  if (fd >= 0) sys::stop_listening(fd, socket_path_);
  if (lock_fd_ >= 0) {
    sys::close_lock(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace ovix::platform
