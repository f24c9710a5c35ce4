#include "session/session.hpp"

#include <cstdint>
#include <mutex>

#include "platform/log.hpp"

namespace ovix::session {
namespace {

constexpr const char* kTarget = "ovix::session";

struct Mem {
  std::optional<std::string> cached_token;
  std::optional<std::string> cached_account;
  bool signed_out = false;
  bool keychain_tried = false;
  // Set once that first read has finished. Until then a caller that finds memory empty waits for
  // the read instead of answering none while the stored session is still on its way.
  bool read_done = false;
  // Bumped by every save and forget, so that a first read that was overtaken by one of them
  // does not put the old session back, and an ending session spares a newer one.
  std::uint64_t generation = 0;
};

struct Store {
  std::shared_ptr<platform::CredentialStore> backend;
  std::string service;
};

// Lock order: keychain_mu() before mem_mu(). keychain_mu() is held across every credential-store
// call; mem_mu() never is, so readers of memory never wait for the store.
std::mutex& mem_mu() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}
std::mutex& keychain_mu() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}
Mem& mem() {
  static Mem* m = new Mem;
  return *m;
}
// Set by init() with both locks held; read under mem_mu().
std::function<void()>& before_store_turn() {
  static auto* hook = new std::function<void()>;
  return *hook;
}
// Guarded by keychain_mu().
Store& store() {
  static Store* s = new Store;
  return *s;
}

std::optional<Session> held(const Mem& m) {
  if (m.cached_token && m.cached_account) return Session{*m.cached_token, *m.cached_account};
  return std::nullopt;
}

// The caller holds mem_mu(); answers the new generation.
std::uint64_t forget_locked(Mem& m) {
  m.cached_token.reset();
  m.cached_account.reset();
  m.signed_out = true;
  return ++m.generation;
}

// Memory changes at once; the store follows under keychain_mu(), and only for the change that is
// still the latest when its turn comes. So the entries always end as the last change left memory,
// however saves and clears overlap.
bool still_latest(std::uint64_t generation) {
  std::lock_guard lock(mem_mu());
  return mem().generation == generation;
}

void run_store_turn_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mem_mu());
    hook = before_store_turn();
  }
  if (hook) hook();
}

void delete_entries_unless_overtaken(std::uint64_t generation) {
  run_store_turn_hook();
  std::lock_guard keychain(keychain_mu());
  if (!still_latest(generation)) return;
  const Store& st = store();
  if (!st.backend) return;
  (void)st.backend->remove(st.service, kTokenEntry);
  (void)st.backend->remove(st.service, kAccountEntry);
}

}  // namespace

void init(std::shared_ptr<platform::CredentialStore> backend, std::string service, Hooks hooks) {
  std::lock_guard keychain(keychain_mu());
  std::lock_guard lock(mem_mu());
  before_store_turn() = std::move(hooks.before_store_turn);
  store() = Store{std::move(backend), std::move(service)};
  mem() = Mem{};
}

std::optional<Session> load_session() {
  {
    std::lock_guard lock(mem_mu());
    if (auto s = held(mem())) return s;
    if (mem().signed_out || mem().read_done) return std::nullopt;
  }
  std::lock_guard keychain(keychain_mu());
  std::uint64_t generation;
  {
    std::lock_guard lock(mem_mu());
    Mem& m = mem();
    if (m.keychain_tried) return held(m);  // another caller read it meanwhile
    m.keychain_tried = true;
    generation = m.generation;
  }
  const Store& st = store();
  std::optional<std::string> token;
  std::string account_name;
  if (st.backend) {
    if (auto t = st.backend->read(st.service, kTokenEntry)) {
      token = std::move(*t);
      auto a = st.backend->read(st.service, kAccountEntry);
      if (a) account_name = std::move(*a);
    }
  }

  std::lock_guard lock(mem_mu());
  Mem& m = mem();
  m.read_done = true;
  // A sign-in or sign-out during the read: what it left in memory wins.
  if (!token || m.generation != generation) return held(m);
  m.cached_token = std::move(*token);
  m.cached_account = std::move(account_name);
  return held(m);
}

std::optional<std::string> current_token() {
  {
    std::lock_guard lock(mem_mu());
    if (mem().cached_token) return mem().cached_token;
  }
  auto s = load_session();
  if (!s) return std::nullopt;
  return std::move(s->token);
}

std::optional<std::string> memory_token() {
  std::lock_guard lock(mem_mu());
  return mem().cached_token;
}

void save_session(const std::string& token, const std::string& account) {
  std::uint64_t mine;
  {
    std::lock_guard lock(mem_mu());
    Mem& m = mem();
    m.cached_token = token;
    m.cached_account = account;
    m.signed_out = false;
    mine = ++m.generation;
  }
  run_store_turn_hook();
  std::lock_guard keychain(keychain_mu());
  if (!still_latest(mine)) return;  // a later save or forget has the last word, in the store too
  const Store& st = store();
  if (!st.backend) return;
  if (auto r = st.backend->write(st.service, kTokenEntry, token); !r)
    OVIX_LOG(warn, kTarget, "[OVIX] 令牌写入钥匙串失败，仅保留在内存：" + r.error());
  (void)st.backend->write(st.service, kAccountEntry, account);
}

void clear_session() {
  std::uint64_t mine;
  {
    std::lock_guard lock(mem_mu());
    mine = forget_locked(mem());
  }
  delete_entries_unless_overtaken(mine);
}

bool clear_session_if(std::uint64_t generation) {
  std::uint64_t mine;
  {
    std::lock_guard lock(mem_mu());
    if (mem().generation != generation) return false;
    mine = forget_locked(mem());
  }
  delete_entries_unless_overtaken(mine);
  return true;
}

void forget_in_memory() {
  std::lock_guard lock(mem_mu());
  (void)forget_locked(mem());
}

std::optional<std::uint64_t> forget_in_memory_if(const std::string& token) {
  std::lock_guard lock(mem_mu());
  Mem& m = mem();
  if (m.cached_token != token) return std::nullopt;
  return forget_locked(m);
}

std::uint64_t generation() {
  std::lock_guard lock(mem_mu());
  return mem().generation;
}

}  // namespace ovix::session
