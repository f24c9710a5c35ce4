// The session query, sign-out and the signed-in account.
#include "api/client.hpp"
#include "app/commands.hpp"
#include "app/sign_in.hpp"
#include "core/apply_config.hpp"
#include "live/live.hpp"
#include "session/session.hpp"

namespace ovix::commands {

namespace {

SessionState signed_out(std::string api_base) {
  return SessionState{false, std::nullopt, std::move(api_base)};
}

}  // namespace

Result<SessionState> get_session(const AppHandle& app) {
  AppState& state = app.state();
  std::string base = api::api_base(app.settings().api_base);
  // Taken first: a sign-in that completes while this query waits is not undone by it.
  session::Store& session = app.state<session::Store>();
  const std::uint64_t generation = session.generation();
  auto stored = session.load_session();
  if (!stored) {
    forget_account_if(app, generation);
    return signed_out(std::move(base));
  }
  auto account = api::me(app.service(), stored->token);
  if (!account) {
    // Unreachable counts as refused: the stored session goes, with everything of its account.
    end_unconfirmed_session(app, generation);
    return signed_out(std::move(base));
  }
  if (!set_account_if(app, generation, *account)) {
    // Signed out or in again meanwhile: answer with what holds now, not with the stale session.
    auto now = state.current_account.get();
    const bool logged_in = now.has_value();
    return SessionState{logged_in, std::move(now), std::move(base)};
  }
  apply_remote_config(app);
  app.state<live::Channel>().wake().notify_one();
  return SessionState{true, std::move(account), std::move(base)};
}

Result<SessionState> logout(const AppHandle& app) {
  sign_out(app);
  return signed_out(api::api_base(app.settings().api_base));
}

Result<std::optional<AccountInfo>> get_account(const AppHandle& app) {
  return app.state().current_account.get();
}

}  // namespace ovix::commands
