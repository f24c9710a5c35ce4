// The booking commands: thin bodies over the booking module.
#include "booking/commands.hpp"

#include "booking/booking.hpp"
#include "booking/texts.hpp"
#include "types/records_json.hpp"

namespace ovix::commands {

namespace {

template <class T>
Answer answer(Result<T> result) {
  if (!result) return std::move(result).take_error();
  return json::to_value(result.value());
}

Answer answer(Result<void> result) {
  if (!result) return std::move(result).take_error();
  return json::Value();
}

}  // namespace

Answer booking_session(const AppHandle& app) {
  return json::to_value(app.state<booking::Booking>().session());
}

std::optional<Answer> booking_session_known(const AppHandle& app) {
  auto known = app.state<booking::Booking>().known_session();
  if (!known) return std::nullopt;
  return Answer(json::to_value(*known));
}

Answer booking_connect(const AppHandle& app, const std::string& phone) {
  auto account = app.state().current_account.get();
  if (!account) return fail(std::string(booking::texts::kSignInFirst));
  return answer(booking::connect(app, account->account, phone));
}

Answer booking_week(const AppHandle& app) {
  return answer(booking::week(app));
}

Answer booking_book(const AppHandle& app, const BookRequest& req) {
  return answer(booking::book(app, req));
}

Answer booking_pay_status(const AppHandle& app, const std::string& out_trade_no) {
  return answer(booking::pay_status(app, out_trade_no));
}

Answer booking_reopen_pay(const AppHandle& app, const std::string& out_trade_no) {
  return answer(booking::reopen_pay(app, out_trade_no));
}

Answer booking_cancel_order(const AppHandle& app, const std::string& out_trade_no) {
  return answer(booking::cancel_order(app, out_trade_no));
}

Answer booking_mine(const AppHandle& app) {
  return answer(booking::mine(app));
}

Answer booking_cancel(const AppHandle& app, std::int64_t id, bool confirm_refund) {
  return answer(booking::cancel(app, id, confirm_refund));
}

Answer booking_open_site(const AppHandle& app, const std::string& path) {
  return answer(booking::open_site(app, path));
}

Answer booking_open_meeting(const AppHandle&, const std::string& url) {
  return answer(booking::open_meeting(url));
}

}  // namespace ovix::commands
