/*
 * Signs accounts in and out while keeping the stored session, the current account and the booking
 * login in step. login() sends its request through request_login() with no lock held, then stores
 * the results under account_mu; the functions that end a session or change the account take the
 * same mutex. Those first compare the caller's session generation with the store's, so a slow
 * caller cannot overwrite a newer sign-in. Stopping the optimizer and sending reports happen
 * outside the mutex.
 */
#include "app/sign_in.hpp"

#include "api/client.hpp"
#include "api/records.hpp"
#include "app/commands.hpp"
#include "booking/booking.hpp"
#include "core/apply_config.hpp"
#include "core/diagnostics.hpp"
#include "live/live.hpp"
#include "optimizer/commands.hpp"
#include "platform/runtime.hpp"
#include "platform/text.hpp"
#include "report/report.hpp"
#include "session/session.hpp"
#include "types/records_json.hpp"

namespace ovix {

namespace {

LoginOutcome refused(std::string reason) {
  return {false, std::move(reason), std::nullopt};
}

std::string bad_reply(long status) {
  return "服务返回异常（HTTP " + std::to_string(status) + "）";
}

// Under account_mu: the stored session, the booking login and the account go together, unless a
// session was saved or forgotten since `session_generation`; answers whether they went.
bool end_session_locked(const AppHandle& app, std::uint64_t session_generation) {
  // Goes first because it is the check as well as the clearing: on false, the booking login and
  // the account must stay as they are.
  if (!app.state<SignIn>().session->clear_session_if(session_generation)) return false;
  booking::disconnect(app);
  app.state().current_account.set(std::nullopt);
  return true;
}

}  // namespace

LoginReply request_login(const api::Service& service, const std::string& account, const std::string& phone) {
  json::Value body = json::Value::object();
  body.set("account", account);
  body.set("deviceId", service.device_id);
  body.set("phone", phone);
  auto response = api::post_json(service, "/api/auth/login", std::nullopt, body);
  if (auto way = api::way_refused_text(response)) return {refused(std::move(*way)), std::nullopt};
  if (!response.answered()) {
    if (response.timed_out()) return {refused("服务器响应超时，请检查网络后重试。"), std::nullopt};
    return {refused("无法连接到服务器，请检查网络后重试。"), std::nullopt};
  }
  if (!response.ok()) return {refused(bad_reply(response.status)), std::nullopt};
  auto reply = json::decode<api::LoginResp>(response.body);
  // A successful status with an unreadable body is refused too, so the text may name HTTP 200.
  if (!reply) return {refused(bad_reply(response.status)), std::nullopt};
  if (!reply->ok) return {refused(reply->error ? *reply->error : bad_reply(response.status)), std::nullopt};
  // Both are needed for a session; an answer without one would show a sign-in with nothing behind it.
  if (!reply->token || !reply->account) return {{false, std::nullopt, std::nullopt}, std::nullopt};
  return {{true, std::nullopt, std::move(reply->account)}, std::move(reply->token)};
}

bool forget_account_if(const AppHandle& app, std::uint64_t session_generation) {
  SignIn& sign_in = app.state<SignIn>();
  std::lock_guard lock(sign_in.account_mu);
  // Compared under the mutex that login() holds while it saves, so no sign-in can slip in between
  // this check and the change below.
  if (sign_in.session->generation() != session_generation) return false;
  app.state().current_account.set(std::nullopt);
  return true;
}

bool set_account_if(const AppHandle& app, std::uint64_t session_generation, const AccountInfo& account) {
  SignIn& sign_in = app.state<SignIn>();
  std::lock_guard lock(sign_in.account_mu);
  if (sign_in.session->generation() != session_generation) return false;
  app.state().current_account.set(account);
  return true;
}

void sign_out(const AppHandle& app) {
  sign_out(app, app.state<session::Store>().generation());
}

void sign_out(const AppHandle& app, std::uint64_t session_generation) {
  SignIn& sign_in = app.state<SignIn>();
  // Raised before the slow stop, so a heartbeat result that arrives during the stop already counts
  // as late.
  ++sign_in.sign_outs;
  const std::optional<std::string> booking_held = app.state<booking::Booking>().memory_token();
  // Read while the session is still held, since send_ending() needs the token after the clearing.
  const std::optional<std::string> ending = sign_in.session->memory_token();
  (void)stop_optimize_inner(app);
  bool ended = false;
  {
    std::lock_guard lock(sign_in.account_mu);
    // Example: called with generation 4, while a sign-in during the stop moves the store on to 5.
    // The clearing is refused, ended stays false, and only the booking login noted above is
    // dropped, if it is still held.
    ended = end_session_locked(app, session_generation);
    if (!ended) booking::forget_if_held(app, booking_held);
  }
  // The session's own usage goes out with its own token, never with the next one's.
  if (ended && ending) app.state<report::Reporter>().send_ending(*ending);
  app.state<live::Channel>().wake().notify_one();
}

bool end_unconfirmed_session(const AppHandle& app, std::uint64_t session_generation) {
  SignIn& sign_in = app.state<SignIn>();
  {
    std::lock_guard lock(sign_in.account_mu);
    // Returning here skips the stop below, so a newer sign-in's run goes on.
    if (!end_session_locked(app, session_generation)) return false;
  }
  // The wish was the ended account's; a run resumed on its session stops with it.
  (void)stop_optimize_inner(app);
  return true;
}

namespace commands {

Result<LoginOutcome> login(const AppHandle& app, const std::string& account_in, const std::string& phone_in) {
  std::string account(text::trim(account_in));
  std::string phone(text::trim(phone_in));
  if (account.empty() || phone.empty()) return refused("请填写账户和手机号。");
  AppState& state = app.state();
  SignIn& sign_in = app.state<SignIn>();
  LoginReply reply = request_login(app.service(), account, phone);
  // Covers refusals and also an accepted reply that lacks a token or an account; past this line
  // both are set, which the dereference below relies on.
  if (!reply.token) return reply.outcome;

  const AccountInfo& signed_in = *reply.outcome.account;
  {
    std::lock_guard lock(sign_in.account_mu);
    // A booking login left from before is not this account's, even when its connection fails.
    booking::disconnect(app);
    sign_in.session->save_session(*reply.token, signed_in.account);
    state.current_account.set(signed_in);
  }
  apply_remote_config(app);
  app.state<live::Channel>().wake().notify_one();
  app.state<report::Reporter>().track_event("login", json::Value::object());
  booking::start_auto_connect(app, signed_in.account, phone);

  report::DeviceFacts facts = device_facts(app);
  // Copied into the task by value: with 2 noted here, a sign-out makes the count 3 and the
  // predicate turns false.
  std::uint64_t sign_outs = sign_in.sign_outs.load();
  runtime::spawn([app, facts, sign_outs] {
    const SignIn& kept = app.state<SignIn>();
    app.state<report::Reporter>().report_heartbeat(
        facts, [&kept, sign_outs] { return kept.sign_outs == sign_outs; });
  });
  return reply.outcome;
}

}  // namespace commands

}  // namespace ovix
