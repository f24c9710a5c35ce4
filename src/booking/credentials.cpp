// The booking credentials: held in memory, kept in the credential store.
//
// Two locks, always taken in this order: `store_mu` is held across every credential-store call,
// so reads, writes and deletions of the entries never interleave; `mem_mu` only to copy values.
// Holding `store_mu` across the first read makes concurrent loads wait for it instead of
// answering "not connected" while it runs.
#include <mutex>

#include "booking/booking.hpp"
#include "booking/store.hpp"
#include "booking/texts.hpp"
#include "platform/log.hpp"

namespace ovix::booking {

namespace {

struct Mem {
  std::optional<std::string> token;
  std::optional<std::string> email;
  bool keychain_tried = false;
  // The read that keychain_tried started has ended, or the entries were deleted: memory now tells
  // the whole truth.
  bool first_read_done = false;
  std::uint64_t generation = 0;
};

struct Store {
  std::shared_ptr<platform::CredentialStore> store;
  std::string service;
};

std::mutex store_mu;
std::mutex mem_mu;
Mem mem;
Store backing;  // guarded by store_mu

// The caller holds mem_mu and is about to delete the entries: no read of the store can find more.
void nothing_left_to_read() {
  mem.keychain_tried = true;
  mem.first_read_done = true;
}

void delete_entries() {
  if (!backing.store) return;
  (void)backing.store->remove(backing.service, kTokenEntry);
  (void)backing.store->remove(backing.service, kEmailEntry);
}

void write_entries(const std::string& token, const std::string& email) {
  if (!backing.store) return;
  auto wrote = backing.store->write(backing.service, kTokenEntry, token);
  if (!wrote) log::warn("ovix::booking", texts::fill(texts::kTokenWriteFailed, {wrote.error()}));
  (void)backing.store->write(backing.service, kEmailEntry, email);
}

}  // namespace

void init(std::shared_ptr<platform::CredentialStore> store, std::string service, Site site) {
  forget_site_window();
  forget_last_pay();
  use_site(std::move(site));
  std::lock_guard s(store_mu);
  backing = Store{std::move(store), std::move(service)};
  std::lock_guard m(mem_mu);
  mem = Mem{};
}

std::optional<Credentials> load() {
  {
    std::lock_guard m(mem_mu);
    if (mem.token && mem.email) return Credentials{*mem.token, *mem.email};
    if (mem.first_read_done) return std::nullopt;
  }
  std::lock_guard s(store_mu);
  {
    // Another caller may have finished the first read while this one waited.
    std::lock_guard m(mem_mu);
    if (mem.token && mem.email) return Credentials{*mem.token, *mem.email};
    if (mem.keychain_tried) return std::nullopt;
    mem.keychain_tried = true;
  }
  std::optional<Credentials> found;
  if (backing.store) {
    if (auto token = backing.store->read(backing.service, kTokenEntry)) {
      auto email = backing.store->read(backing.service, kEmailEntry);
      found = Credentials{token.value(), email ? email.value() : std::string()};
    }
  }
  std::lock_guard m(mem_mu);
  mem.first_read_done = true;
  if (found) {
    mem.token = found->token;
    mem.email = found->email;
  }
  return found;
}

bool save_if(std::uint64_t gen, const std::string& token, const std::string& email) {
  std::lock_guard s(store_mu);
  {
    std::lock_guard m(mem_mu);
    if (mem.generation != gen) return false;
    mem.token = token;
    mem.email = email;
  }
  write_entries(token, email);
  return true;
}

void save(const std::string& token, const std::string& email) {
  std::lock_guard s(store_mu);
  {
    std::lock_guard m(mem_mu);
    mem.token = token;
    mem.email = email;
  }
  write_entries(token, email);
}

std::uint64_t generation() {
  std::lock_guard m(mem_mu);
  return mem.generation;
}

void disconnect() {
  {
    std::lock_guard s(store_mu);
    {
      std::lock_guard m(mem_mu);
      mem.token.reset();
      mem.email.reset();
      ++mem.generation;
      nothing_left_to_read();
    }
    delete_entries();
  }
  // The site window holds the token in its page storage; it goes with the credentials.
  close_site_window();
}

std::optional<std::string> memory_token() {
  std::lock_guard m(mem_mu);
  return mem.token;
}

namespace {

// Answers whether it forgot anything.
bool forget_held(const std::optional<std::string>& held) {
  std::lock_guard s(store_mu);
  {
    std::lock_guard m(mem_mu);
    // A newer token saved meanwhile stays.
    if (mem.token && mem.token != held) return false;
    mem.token.reset();
    mem.email.reset();
    nothing_left_to_read();
  }
  delete_entries();
  return true;
}

}  // namespace

void forget_if_held(const std::optional<std::string>& held) {
  if (forget_held(held)) close_site_window();
}

void forget_refused(const std::optional<std::string>& sent_against) {
  (void)forget_held(sent_against);
}

BookingSession session() {
  auto held = load();
  if (!held) return BookingSession{false, std::nullopt};
  return BookingSession{true, held->email};
}

std::optional<BookingSession> known_session() {
  std::lock_guard m(mem_mu);
  if (mem.token && mem.email) return BookingSession{true, *mem.email};
  if (mem.first_read_done) return BookingSession{false, std::nullopt};
  return std::nullopt;
}

}  // namespace ovix::booking
