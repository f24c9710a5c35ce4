#include "session/session.hpp"

#include <cstdint>
#include <mutex>

#include "platform/log.hpp"

namespace ovix::session {
namespace {

constexpr const char* kTarget = "ovix::session";

}  // namespace

Store::Store(std::shared_ptr<platform::CredentialStore> backend, std::string service, Hooks hooks)
    : backend_(std::move(backend)), service_(std::move(service)), hooks_(std::move(hooks)) {}

// The caller holds mem_mu_.
std::optional<Session> Store::held() const {
  if (mem_.cached_token && mem_.cached_account) return Session{*mem_.cached_token, *mem_.cached_account};
  return std::nullopt;
}

// The caller holds mem_mu_; answers the new generation.
std::uint64_t Store::forget_locked() {
  mem_.cached_token.reset();
  mem_.cached_account.reset();
  mem_.signed_out = true;
  return ++mem_.generation;
}

// Memory changes at once; the store follows under keychain_mu_, and only for the change that is
// still the latest when its turn comes. So the entries always end as the last change left memory,
// however saves and clears overlap.
bool Store::still_latest(std::uint64_t generation) {
  std::lock_guard lock(mem_mu_);
  return mem_.generation == generation;
}

void Store::delete_entries_unless_overtaken(std::uint64_t generation) {
  if (hooks_.before_store_turn) hooks_.before_store_turn();
  std::lock_guard keychain(keychain_mu_);
  if (!still_latest(generation)) return;
  if (!backend_) return;
  (void)backend_->remove(service_, kTokenEntry);
  (void)backend_->remove(service_, kAccountEntry);
}

std::optional<Session> Store::load_session() {
  {
    std::lock_guard lock(mem_mu_);
    if (auto s = held()) return s;
    if (mem_.signed_out || mem_.read_done) return std::nullopt;
  }
  std::lock_guard keychain(keychain_mu_);
  std::uint64_t generation;
  {
    std::lock_guard lock(mem_mu_);
    if (mem_.keychain_tried) return held();  // another caller read it meanwhile
    mem_.keychain_tried = true;
    generation = mem_.generation;
  }
  std::optional<std::string> token;
  std::string account_name;
  if (backend_) {
    if (auto t = backend_->read(service_, kTokenEntry)) {
      token = std::move(*t);
      auto a = backend_->read(service_, kAccountEntry);
      if (a) account_name = std::move(*a);
    }
  }

  std::lock_guard lock(mem_mu_);
  mem_.read_done = true;
  // A sign-in or sign-out during the read: what it left in memory wins.
  if (!token || mem_.generation != generation) return held();
  mem_.cached_token = std::move(*token);
  mem_.cached_account = std::move(account_name);
  return held();
}

std::optional<std::string> Store::current_token() {
  {
    std::lock_guard lock(mem_mu_);
    if (mem_.cached_token) return mem_.cached_token;
  }
  auto s = load_session();
  if (!s) return std::nullopt;
  return std::move(s->token);
}

std::optional<std::string> Store::memory_token() {
  std::lock_guard lock(mem_mu_);
  return mem_.cached_token;
}

void Store::save_session(const std::string& token, const std::string& account) {
  std::uint64_t mine;
  {
    std::lock_guard lock(mem_mu_);
    mem_.cached_token = token;
    mem_.cached_account = account;
    mem_.signed_out = false;
    mine = ++mem_.generation;
  }
  if (hooks_.before_store_turn) hooks_.before_store_turn();
  std::lock_guard keychain(keychain_mu_);
  if (!still_latest(mine)) return;  // a later save or forget has the last word, in the store too
  if (!backend_) return;
  if (auto r = backend_->write(service_, kTokenEntry, token); !r)
    OVIX_LOG(warn, kTarget, "[OVIX] 令牌写入钥匙串失败，仅保留在内存：" + r.error());
  (void)backend_->write(service_, kAccountEntry, account);
}

void Store::clear_session() {
  std::uint64_t mine;
  {
    std::lock_guard lock(mem_mu_);
    mine = forget_locked();
  }
  delete_entries_unless_overtaken(mine);
}

bool Store::clear_session_if(std::uint64_t generation) {
  std::uint64_t mine;
  {
    std::lock_guard lock(mem_mu_);
    if (mem_.generation != generation) return false;
    mine = forget_locked();
  }
  delete_entries_unless_overtaken(mine);
  return true;
}

void Store::forget_in_memory() {
  std::lock_guard lock(mem_mu_);
  (void)forget_locked();
}

std::optional<std::uint64_t> Store::forget_in_memory_if(const std::string& token) {
  std::lock_guard lock(mem_mu_);
  if (mem_.cached_token != token) return std::nullopt;
  return forget_locked();
}

std::uint64_t Store::generation() {
  std::lock_guard lock(mem_mu_);
  return mem_.generation;
}

}  // namespace ovix::session
