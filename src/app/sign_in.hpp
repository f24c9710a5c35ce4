#pragma once
// Sign-in and sign-out.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/app_handle.hpp"
#include "session/session.hpp"
#include "types/records.hpp"

namespace ovix {

// What sign-in and sign-out keep for the process; set-up makes one over the session store.
struct SignIn {
  explicit SignIn(std::shared_ptr<session::Store> session_) : session(std::move(session_)) {
    OVIX_ASSERT(session);
  }
  SignIn(const SignIn&) = delete;
  SignIn& operator=(const SignIn&) = delete;

  const std::shared_ptr<session::Store> session;
  // Held by a sign-in while it stores its session and account, and by whatever ends a session
  // while it clears them, so that each sees the other whole. Taken before the session's and the
  // booking module's own locks.
  std::mutex account_mu;
  // Counts sign-outs. Work started by a sign-in compares it when it ends, so that a result that
  // arrives after a sign-out is not kept.
  std::atomic<std::uint64_t> sign_outs{0};
};

// Stops optimizing, clears the stored session, forgets the booking credentials, empties the
// signed-in account and wakes the live channel. Blocks until the optimizer has stopped; never fails.
// It ends the session of `session_generation` (session::Store::generation()) only: when a sign-in has
// completed since (the stop can take seconds), that sign-in's session, account and booking
// connection stay, and only the booking credentials held when the sign-out began go.
void sign_out(const AppHandle& app, std::uint64_t session_generation);
// The same for the session held now (the logout command).
void sign_out(const AppHandle& app);

// Ends a stored session that the service did not confirm (refused, or out of reach), as a
// sign-out would: the stored session, the account, the booking credentials and the wish to
// optimize go, and a run resumed on it stops. Nothing happens when a session was saved or
// forgotten since `session_generation`; answers whether it ended the session.
bool end_unconfirmed_session(const AppHandle& app, std::uint64_t session_generation);

// Empties the signed-in account, unless a session was saved or forgotten since
// `session_generation`; answers whether it did. Serialised with the storing steps of a sign-in, so
// that no sign-in is ever half undone.
bool forget_account_if(const AppHandle& app, std::uint64_t session_generation);

// Sets the signed-in account, unless a session was saved or forgotten since `session_generation`;
// answers whether it did. Serialised like forget_account_if, so a sign-out that came meanwhile stays.
bool set_account_if(const AppHandle& app, std::uint64_t session_generation, const AccountInfo& account);

// The sign-in request and the reading of its reply (no state is touched). An accepted reply
// carries both a token and an account; every other outcome is a refusal with its reason.
struct LoginReply {
  LoginOutcome outcome;
  std::optional<std::string> token;  // set only when the sign-in can be kept
};
LoginReply request_login(const api::Service& service, const std::string& account, const std::string& phone);

}  // namespace ovix
