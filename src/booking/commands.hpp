/*
 * Declares the entry points for the booking session, week, bookings, payments and the site and
 * meeting pages. They all take the application handle, and a failure comes back inside the Result
 * instead of the value. The payment calls name an order by its out_trade_no, while a booking is
 * cancelled by its numeric id, so the two must not be mixed up.
 */
#pragma once
// The booking commands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "types/records.hpp"

namespace ovix::commands {

Result<BookingSession> booking_session(const AppHandle& app);
Result<BookingSession> booking_connect(const AppHandle& app, const std::string& phone);
Result<BookingWeek> booking_week(const AppHandle& app);
Result<BookResult> booking_book(const AppHandle& app, const BookRequest& req);
Result<PayStatus> booking_pay_status(const AppHandle& app, const std::string& out_trade_no);
Result<void> booking_reopen_pay(const AppHandle& app, const std::string& out_trade_no);
Result<void> booking_cancel_order(const AppHandle& app, const std::string& out_trade_no);
Result<std::vector<MyBooking>> booking_mine(const AppHandle& app);
Result<CancelResult> booking_cancel(const AppHandle& app, std::int64_t id, bool confirm_refund);
Result<void> booking_open_site(const AppHandle& app, const std::string& path);
Result<void> booking_open_meeting(const AppHandle& app, const std::string& url);

// booking_session's answer from memory only; none while the store's first read is to come.
std::optional<Result<BookingSession>> booking_session_known(const AppHandle& app);

}  // namespace ovix::commands
