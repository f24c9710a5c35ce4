#pragma once
// The system's side of single_instance.cpp (linux/single_instance_socket.cpp): the lock file, the
// local socket and who is at its other end. A file or a socket is its descriptor, -1 when there is
// none.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ovix::platform::instance_sys {

// Opens the lock file, made with mode 0600 when it is not there.
int open_lock(const std::filesystem::path& path);
// Takes the lock without waiting; false while another process holds it.
bool try_lock(int fd);
void close_lock(int fd);

// A connection to whoever listens at `socket`; -1 when nobody does.
int connect_to(const std::filesystem::path& socket);
// Hands `message` over the connection, ends it and waits up to two seconds for the
// acknowledgement, then closes the connection. True when every byte went.
bool send_message(int connection, const std::string& message);
// Listens at `socket` (mode 0600), removing first what an instance that crashed left there.
int listen_at(const std::filesystem::path& socket);
// Waits for the next launch to connect; -1 once the socket has been shut down.
int next_connection(int fd);
// Reads the connection's message until it ends (two seconds at most between reads; beyond
// `limit` bytes it stops reading), acknowledges it and closes the connection.
void read_message(int connection, std::size_t limit, std::string& message);
// Closes a connection without a word.
void close_connection(int connection);
// The user of the process at the other end of a connection (for a listener's, the one that
// listened), as the system vouches for it; none when it does not say.
std::optional<unsigned> peer_user(int connection);
// The user this process runs as.
unsigned own_user();
// The socket's file goes and the waiting listener stops; the descriptor stays open, as the
// listener may still be using it.
void stop_listening(int fd, const std::filesystem::path& socket);

}  // namespace ovix::platform::instance_sys
