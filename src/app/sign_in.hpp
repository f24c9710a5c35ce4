#pragma once
// Sign-in and sign-out.
#include <cstdint>
#include <string>

#include "core/app_handle.hpp"
#include "types/records.hpp"

namespace ovix {

// Stops optimizing, clears the stored session, forgets the booking credentials, empties the
// signed-in account and wakes the live channel. Blocks until the optimizer has stopped; never fails.
void sign_out(const AppHandle& app);

// Counts sign-outs. Work started by a sign-in compares it when it ends, so that a result that
// arrives after a sign-out is not kept.
std::uint64_t sign_out_count();

// The sign-in request and the reading of its reply (no state is touched). An accepted reply
// carries both a token and an account; every other outcome is a refusal with its reason.
struct LoginReply {
  LoginOutcome outcome;
  std::optional<std::string> token;  // set only when the sign-in can be kept
};
LoginReply request_login(const api::Service& service, const std::string& account, const std::string& phone);

}  // namespace ovix
