#pragma once
// The system's side of probe.cpp (probe_posix.cpp): resolving a name and one connect without
// blocking.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ovix::probe::sys {

// The first address a name resolves to, in the system's form.
struct Address;
struct AddressDeleter {
  void operator()(Address* a) const;
};
using AddressPtr = std::unique_ptr<Address, AddressDeleter>;

// Blocks while the name is resolved; none when it cannot be.
AddressPtr resolve_first(const std::string& host, std::uint16_t port);

// A TCP connect in that address's family, started without blocking; closed with this object.
class Connect {
 public:
  enum class State {
    connected,
    pending,  // still under way (also: a wait cut short by a signal)
    failed,
  };

  explicit Connect(const Address& to);
  ~Connect();
  Connect(const Connect&) = delete;
  Connect& operator=(const Connect&) = delete;

  State state() const { return state_; }
  // Waits up to `limit` for a pending connect to end; failed once the wait runs out.
  State wait(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
  State state_ = State::failed;
};

}  // namespace ovix::probe::sys
