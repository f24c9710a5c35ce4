#pragma once
// The booking commands.
#include <cstdint>
#include <optional>
#include <string>

#include "core/answer.hpp"
#include "core/app_handle.hpp"

namespace ovix {
struct BookRequest;  // types/records.hpp
}

namespace ovix::commands {

Answer booking_session(const AppHandle& app);                                        // at once
Answer booking_connect(const AppHandle& app, const std::string& phone);              // task
Answer booking_week(const AppHandle& app);                                           // task
Answer booking_book(const AppHandle& app, const BookRequest& req);                   // task
Answer booking_pay_status(const AppHandle& app, const std::string& out_trade_no);    // task
Answer booking_reopen_pay(const AppHandle& app, const std::string& out_trade_no);    // at once
Answer booking_cancel_order(const AppHandle& app, const std::string& out_trade_no);  // task
Answer booking_mine(const AppHandle& app);                                           // task
Answer booking_cancel(const AppHandle& app, std::int64_t id, bool confirm_refund);   // task
Answer booking_open_site(const AppHandle& app, const std::string& path);             // task
Answer booking_open_meeting(const AppHandle& app, const std::string& url);           // at once

// booking_session's answer from memory only; none while the store's first read is to come.
std::optional<Answer> booking_session_known(const AppHandle& app);

}  // namespace ovix::commands
