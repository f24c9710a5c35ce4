#pragma once
// The system's side of single_instance.cpp (linux/single_instance_socket.cpp): the lock file and
// the local socket. A file or a socket is its descriptor, -1 when there is none.
#include <cstddef>
#include <filesystem>
#include <string>

namespace ovix::platform::instance_sys {

// Opens the lock file, made with mode 0600 when it is not there.
int open_lock(const std::filesystem::path& path);
// Takes the lock without waiting; false while another process holds it.
bool try_lock(int fd);
void close_lock(int fd);

// Hands `message` to whoever listens at `socket` and waits up to two seconds for its
// acknowledgement. True when every byte went.
bool send_message(const std::filesystem::path& socket, const std::string& message);
// Listens at `socket` (mode 0600), removing first what an instance that crashed left there.
int listen_at(const std::filesystem::path& socket);
// Waits for the next launch to connect, reads its message until it ends (two seconds at most
// between reads; beyond `limit` bytes it stops reading) and acknowledges it. False once the
// socket has been shut down.
bool next_message(int fd, std::size_t limit, std::string& message);
// The socket's file goes and the waiting listener stops; the descriptor stays open, as the
// listener may still be using it.
void stop_listening(int fd, const std::filesystem::path& socket);

}  // namespace ovix::platform::instance_sys
