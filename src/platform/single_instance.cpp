#include "platform/single_instance.hpp"

#include <chrono>
#include <thread>

#include "platform/fs.hpp"
#include "platform/single_instance_system.hpp"

namespace ovix::platform {

namespace sys = instance_sys;

namespace {

// Only this user's processes meet at the name: what another user says is never taken, and nothing
// is handed to another user.
bool is_own(int connection) {
  auto peer = sys::peer_user(connection);
  return peer && *peer == sys::own_user();
}

enum class Handed { over, no_listener, to_stranger };

Handed hand_over(const std::filesystem::path& socket, const std::string& message) {
  int connection = sys::connect_to(socket);
  if (connection < 0) return Handed::no_listener;
  if (!is_own(connection)) {
    sys::close_connection(connection);
    return Handed::to_stranger;
  }
  return sys::send_message(connection, message) ? Handed::over : Handed::no_listener;
}

// The folder given only when this user alone can reach it; else another user could hold the lock
// or answer at the socket first.
std::filesystem::path instance_folder(const std::filesystem::path& dir) {
  if (dir.is_absolute() && files::is_private_dir(dir)) return dir;
  return files::private_temp_dir();
}

}  // namespace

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
  const std::filesystem::path folder = instance_folder(dir);
  lock_path_ = folder / (name + ".lock");
  socket_path_ = folder / (name + ".sock");
  const std::string message = handover_message(args, cwd);
  // The running instance may still be starting, or just ending: try both ways for a while.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (take_lock()) return true;
    if (lock_fd_ < 0) return true;  // no usable lock file: run without the facility
    switch (hand_over(socket_path_, message)) {
      case Handed::over:
        return false;
      case Handed::to_stranger:  // a name this user cannot use: run without the facility
        sys::close_lock(lock_fd_);
        lock_fd_ = -1;
        return true;
      case Handed::no_listener:
        break;
    }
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
    for (int connection; (connection = sys::next_connection(fd)) >= 0;) {
      if (!is_own(connection)) {
        sys::close_connection(connection);  // another user's: never read
        continue;
      }
      std::string message;
      sys::read_message(connection, kHandoverLimit, message);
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
