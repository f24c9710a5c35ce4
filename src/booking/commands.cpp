// The booking commands: thin bodies over the booking module.
#include "booking/commands.hpp"

#include "booking/booking.hpp"
#include "booking/texts.hpp"

namespace ovix::commands {

// May wait: when memory does not know yet, session() answers after the first read of the
// credential store.
Result<BookingSession> booking_session(const AppHandle& app) {
  return app.state<booking::Booking>().session();
}

// The variant that never waits for the store. An empty optional means "not known yet", not "not
// connected"; booking_session gives the full answer.
std::optional<Result<BookingSession>> booking_session_known(const AppHandle& app) {
  auto known = app.state<booking::Booking>().known_session();
  if (!known) return std::nullopt;
  return Result<BookingSession>(std::move(*known));
}

// Only the phone comes from the caller. The account is the signed-in one, so without a sign-in
// this fails before any platform request.
Result<BookingSession> booking_connect(const AppHandle& app, const std::string& phone) {
  auto account = app.state().current_account.get();
  if (!account) return fail(std::string(booking::texts::kSignInFirst));
  return booking::connect(app, account->account, phone);
}

Result<BookingWeek> booking_week(const AppHandle& app) {
  return booking::week(app);
}

Result<BookResult> booking_book(const AppHandle& app, const BookRequest& req) {
  return booking::book(app, req);
}

Result<PayStatus> booking_pay_status(const AppHandle& app, const std::string& out_trade_no) {
  return booking::pay_status(app, out_trade_no);
}

// Takes no URL: Booking remembers the last pay page together with its order number.
Result<void> booking_reopen_pay(const AppHandle& app, const std::string& out_trade_no) {
  return booking::reopen_pay(app, out_trade_no);
}

Result<void> booking_cancel_order(const AppHandle& app, const std::string& out_trade_no) {
  return booking::cancel_order(app, out_trade_no);
}

Result<std::vector<MyBooking>> booking_mine(const AppHandle& app) {
  return booking::mine(app);
}

// The platform may answer with a refund to confirm first; confirm_refund carries the user's
// consent on the call that follows.
Result<CancelResult> booking_cancel(const AppHandle& app, std::int64_t id, bool confirm_refund) {
  return booking::cancel(app, id, confirm_refund);
}

Result<void> booking_open_site(const AppHandle& app, const std::string& path) {
  return booking::open_site(app, path);
}

// The handle is unused because open_meeting needs only the URL; the parameter keeps the signature
// in line with the other commands.
Result<void> booking_open_meeting(const AppHandle&, const std::string& url) {
  return booking::open_meeting(url);
}

}  // namespace ovix::commands
