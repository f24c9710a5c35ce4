#pragma once
// The credential store of the tests.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/credential_store.hpp"

namespace ovix::test {

// A credential store held in memory: counts the calls, can refuse reads or writes, can run a hook
// at the start of every read (to hold a read while a test does something else), and can take its
// time over every call, as a locked keyring or a slow D-Bus peer does.
class MemoryCredentialStore : public platform::CredentialStore {
 public:
  Result<std::string> read(std::string_view service, std::string_view account) override;
  Result<void> write(std::string_view service, std::string_view account, std::string_view secret) override;
  Result<void> remove(std::string_view service, std::string_view account) override;

  // Direct access that is not counted.
  void put(std::string_view service, std::string_view account, std::string_view secret);
  bool contains(std::string_view service, std::string_view account) const;
  std::optional<std::string> peek(std::string_view service, std::string_view account) const;

  int reads() const;
  int writes() const;
  int removes() const;

  void refuse_reads(bool refuse);
  void refuse_writes(bool refuse);
  // Runs (outside the store's lock) at the start of every read, before the entry is looked up.
  void set_read_hook(std::function<void()> hook);
  // Every call, once counted, waits this long (outside the store's lock) before it acts.
  void set_delay(std::chrono::milliseconds delay);

 private:
  using Key = std::pair<std::string, std::string>;
  // Counts one call in `calls` and answers the delay it is to wait.
  std::chrono::milliseconds counted(int& calls);
  mutable std::mutex mu_;
  std::map<Key, std::string> entries_;
  int reads_ = 0;
  int writes_ = 0;
  int removes_ = 0;
  bool refuse_reads_ = false;
  bool refuse_writes_ = false;
  std::function<void()> read_hook_;
  std::chrono::milliseconds delay_{0};
};

}  // namespace ovix::test
