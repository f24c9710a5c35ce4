#pragma once
// The sign-in session: the bearer token and its account name, held once in memory for the
// process and kept in the credential store so that a session outlives a restart.
// The credential store is read at most once per store, and not at all after the session was
// forgotten in memory, until the next save. No call reports an error.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"

namespace ovix::session {

// Entry names under the application identifier's service.
inline constexpr const char* kTokenEntry = "session-token";
inline constexpr const char* kAccountEntry = "session-account";

// A point where a test holds a save or clear up, to widen its race with another one. The program
// leaves it empty.
struct Hooks {
  // A save or clear has changed memory and is about to wait for its turn at the store.
  std::function<void()> before_store_turn;
};

struct Session {
  std::string token;
  std::string account;
  bool operator==(const Session&) const = default;
};

// The process's session, made once by set-up:
//   session::Store(platform::system_credential_store(), shell.identifier())
// Without a credential store (null) reads find nothing and writes fail; memory still works.
class Store {
 public:
  Store(std::shared_ptr<platform::CredentialStore> backend, std::string service, Hooks hooks = {});
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The session from memory, else (once) from the credential store.
  std::optional<Session> load_session();
  // The token from memory, else through load_session().
  std::optional<std::string> current_token();
  // The token held in memory; never touches the credential store.
  std::optional<std::string> memory_token();
  // Saving and clearing change memory at once; the entries follow under the lock that every
  // credential-store call of the session takes, and only for a change that no later one overtook,
  // so the store always ends as the last change left memory.

  // Holds the session in memory, then writes both entries (a failed write keeps it in memory only).
  void save_session(const std::string& token, const std::string& account);
  // Forgets the session in memory, then deletes both entries (failures ignored).
  void clear_session();
  // Drops the session from memory and marks it signed out; the entries stay.
  void forget_in_memory();

  // Moves on with every save and every forget. Whoever ends a session takes it first and ends
  // only that one: a sign-in that completes meanwhile is kept.
  std::uint64_t generation();
  // forget_in_memory() while memory still holds `token`; answers the generation that leaves, or
  // none when memory held another token or none.
  std::optional<std::uint64_t> forget_in_memory_if(const std::string& token);
  // clear_session() while the generation is still `generation`; answers whether it cleared.
  bool clear_session_if(std::uint64_t generation);

 private:
  struct Mem {
    std::optional<std::string> cached_token;
    std::optional<std::string> cached_account;
    bool signed_out = false;
    bool keychain_tried = false;
    // Set once that first read has finished. Until then a caller that finds memory empty waits
    // for the read instead of answering none while the stored session is still on its way.
    bool read_done = false;
    // Bumped by every save and forget, so that a first read that was overtaken by one of them
    // does not put the old session back, and an ending session spares a newer one.
    std::uint64_t generation = 0;
  };

  std::optional<Session> held() const;
  std::uint64_t forget_locked();
  bool still_latest(std::uint64_t generation);
  void delete_entries_unless_overtaken(std::uint64_t generation);

  // Set at construction and never changed: the credential-store calls read them under
  // keychain_mu_, the hook runs outside both locks.
  const std::shared_ptr<platform::CredentialStore> backend_;
  const std::string service_;
  const Hooks hooks_;

  // Lock order: keychain_mu_ before mem_mu_. keychain_mu_ is held across every credential-store
  // call; mem_mu_ never is, so readers of memory never wait for the store.
  std::mutex keychain_mu_;
  std::mutex mem_mu_;
  Mem mem_;
};

}  // namespace ovix::session
