// The booking credentials: held in memory, kept in the credential store. The locks and their
// order are in Booking.
#include <mutex>

#include "booking/booking.hpp"
#include "booking/store.hpp"
#include "booking/texts.hpp"
#include "platform/log.hpp"

namespace ovix::booking {

// The store is required. Nothing is read from it here; the first load() does that.
Booking::Booking(std::shared_ptr<platform::CredentialStore> store, std::string service, Site site)
    : site_(std::move(site)), store_(std::move(store)), service_(std::move(service)) {
  OVIX_ASSERT(store_);
}

// The caller holds mem_mu_ and is about to delete the entries: no read of the store can find more.
void Booking::nothing_left_to_read() {
  // keychain_tried keeps load() from reading, and first_read_done lets load() and known_session()
  // answer "none" at once.
  mem_.keychain_tried = true;
  mem_.first_read_done = true;
}

void Booking::delete_entries() {
  (void)store_->remove(service_, kTokenEntry);
  (void)store_->remove(service_, kEmailEntry);
}

// Called with store_mu_ held and memory already updated, so a failed token write costs only
// persistence: the session goes on from memory.
void Booking::write_entries(const std::string& token, const std::string& email) {
  auto wrote = store_->write(service_, kTokenEntry, token);
  if (!wrote) log::warn("ovix::booking", texts::fill(texts::kTokenWriteFailed, {wrote.error()}));
  (void)store_->write(service_, kEmailEntry, email);
}

// The first call reads the store, later ones answer from memory. Memory is checked before
// store_mu_ is taken, so a known answer does not wait for a store operation.
std::optional<Credentials> Booking::load() {
  {
    std::lock_guard m(mem_mu_);
    if (mem_.token && mem_.email) return Credentials{*mem_.token, *mem_.email};
    if (mem_.first_read_done) return std::nullopt;
  }
  std::lock_guard s(store_mu_);
  {
    // Another caller may have finished the first read while this one waited.
    std::lock_guard m(mem_mu_);
    if (mem_.token && mem_.email) return Credentials{*mem_.token, *mem_.email};
    if (mem_.keychain_tried) return std::nullopt;
    // Set before the read, while first_read_done is set after it: in between, other callers wait
    // on store_mu_ instead of reporting no credentials too early.
    mem_.keychain_tried = true;
  }
  std::optional<Credentials> found;
  // mem_mu_ is free during the store reads, so known_session() and generation() do not block on
  // them. A token without a readable email still counts as connected, with an empty email.
  if (auto token = store_->read(service_, kTokenEntry)) {
    auto email = store_->read(service_, kEmailEntry);
    found = Credentials{token.value(), email ? email.value() : std::string()};
  }
  std::lock_guard m(mem_mu_);
  mem_.first_read_done = true;
  if (found) {
    mem_.token = found->token;
    mem_.email = found->email;
  }
  return found;
}

// Saves only if the generation is still gen. store_mu_ is held from the check to the last write,
// so a concurrent forget_all() runs wholly before, and is noticed, or wholly after, and deletes
// these entries.
bool Booking::save_if(std::uint64_t gen, const std::string& token, const std::string& email) {
  std::lock_guard s(store_mu_);
  {
    std::lock_guard m(mem_mu_);
    if (mem_.generation != gen) return false;
    mem_.token = token;
    mem_.email = email;
  }
  write_entries(token, email);
  return true;
}

void Booking::save(const std::string& token, const std::string& email) {
  std::lock_guard s(store_mu_);
  {
    std::lock_guard m(mem_mu_);
    mem_.token = token;
    mem_.email = email;
  }
  write_entries(token, email);
}

std::uint64_t Booking::generation() const {
  std::lock_guard m(mem_mu_);
  return mem_.generation;
}

void Booking::forget_all() {
  std::lock_guard s(store_mu_);
  {
    std::lock_guard m(mem_mu_);
    mem_.token.reset();
    mem_.email.reset();
    // A sign-in begun at generation 4 finds 5 afterwards, and its save_if() refuses the late
    // token.
    ++mem_.generation;
    nothing_left_to_read();
  }
  delete_entries();
}

// With no token in memory it still deletes the entries and returns true. The generation stays as
// it is, so a sign-in under way can still save.
bool Booking::forget_held(const std::optional<std::string>& held) {
  std::lock_guard s(store_mu_);
  {
    std::lock_guard m(mem_mu_);
    // A newer token saved meanwhile stays.
    if (mem_.token && mem_.token != held) return false;
    mem_.token.reset();
    mem_.email.reset();
    nothing_left_to_read();
  }
  delete_entries();
  return true;
}

std::optional<std::string> Booking::memory_token() const {
  std::lock_guard m(mem_mu_);
  return mem_.token;
}

BookingSession Booking::session() {
  auto held = load();
  if (!held) return BookingSession{false, std::nullopt};
  return BookingSession{true, held->email};
}

// Takes only mem_mu_ and never reads the store, so it does not wait for a slow first read.
std::optional<BookingSession> Booking::known_session() const {
  std::lock_guard m(mem_mu_);
  if (mem_.token && mem_.email) return BookingSession{true, *mem_.email};
  if (mem_.first_read_done) return BookingSession{false, std::nullopt};
  return std::nullopt;
}

void disconnect(const AppHandle& app) {
  app.state<Booking>().forget_all();
  // The site window holds the token in its page storage; it goes with the credentials.
  close_site_window(app);
}

void forget_if_held(const AppHandle& app, const std::optional<std::string>& held) {
  if (app.state<Booking>().forget_held(held)) close_site_window(app);
}

}  // namespace ovix::booking
