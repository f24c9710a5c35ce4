/*
 * An in-memory map of secrets keyed by service and account, with call counting and staged failures
 * for tests. The three store operations count themselves first, then wait out the delay without
 * the lock, and only then look at the refusal flags and the entries under it. Whatever changes
 * during that wait therefore affects the call in progress. The helpers that tests use directly
 * skip the counting, the delay and the refusals.
 */
#include "memory_credential_store.hpp"

#include <thread>

namespace ovix::test {

Result<std::string> MemoryCredentialStore::read(std::string_view service, std::string_view account) {
  std::function<void()> hook;
  std::chrono::milliseconds delay;
  {
    // The hook and delay are copied under the lock and used after it is released, so the hook may
    // itself call the store without deadlocking, for instance to change the entry this read is
    // about to find.
    std::lock_guard lock(mu_);
    ++reads_;
    hook = read_hook_;
    delay = delay_;
  }
  if (hook) hook();
  std::this_thread::sleep_for(delay);
  std::lock_guard lock(mu_);
  // Checked before the lookup, so a refused read fails the same way whether or not the entry
  // exists.
  if (refuse_reads_) return fail("credential store refused the read");
  auto it = entries_.find(Key{std::string(service), std::string(account)});
  if (it == entries_.end()) return fail("no such entry");
  return it->second;
}

Result<void> MemoryCredentialStore::write(std::string_view service, std::string_view account,
                                          std::string_view secret) {
  // The call shows in writes() before the wait starts, so a test can see a write that is still
  // under way.
  std::this_thread::sleep_for(counted(writes_));
  std::lock_guard lock(mu_);
  if (refuse_writes_) return fail("credential store refused the write");
  entries_[Key{std::string(service), std::string(account)}] = std::string(secret);
  return {};
}

Result<void> MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
  std::this_thread::sleep_for(counted(removes_));
  std::lock_guard lock(mu_);
  // Removing an entry that is not there is a failure, yet it still counts in removes().
  if (entries_.erase(Key{std::string(service), std::string(account)}) == 0) return fail("no such entry");
  return {};
}

void MemoryCredentialStore::put(std::string_view service, std::string_view account, std::string_view secret) {
  std::lock_guard lock(mu_);
  entries_[Key{std::string(service), std::string(account)}] = std::string(secret);
}

bool MemoryCredentialStore::contains(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mu_);
  return entries_.count(Key{std::string(service), std::string(account)}) != 0;
}

std::optional<std::string> MemoryCredentialStore::peek(std::string_view service,
                                                       std::string_view account) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(Key{std::string(service), std::string(account)});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

int MemoryCredentialStore::reads() const {
  std::lock_guard lock(mu_);
  return reads_;
}
int MemoryCredentialStore::writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}
int MemoryCredentialStore::removes() const {
  std::lock_guard lock(mu_);
  return removes_;
}
void MemoryCredentialStore::refuse_reads(bool refuse) {
  std::lock_guard lock(mu_);
  refuse_reads_ = refuse;
}
void MemoryCredentialStore::refuse_writes(bool refuse) {
  std::lock_guard lock(mu_);
  refuse_writes_ = refuse;
}
void MemoryCredentialStore::set_read_hook(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  read_hook_ = std::move(hook);
}
void MemoryCredentialStore::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  delay_ = delay;
}
// Takes the lock itself, and the mutex is not recursive, so callers must not hold it.
std::chrono::milliseconds MemoryCredentialStore::counted(int& calls) {
  std::lock_guard lock(mu_);
  ++calls;
  return delay_;
}

}  // namespace ovix::test
