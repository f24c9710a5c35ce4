#pragma once
// Bodies of the 38 UI commands. The dispatcher reads the arguments and calls these; each answers
// the command's result as JSON (records written with every key) or a user-facing error text.
// Bodies answered at once must not wait on the network; the others run on the task pool.
#include <cstdint>
#include <string>

#include "app/app_handle.hpp"
#include "json/value.hpp"
#include "types/result.hpp"

namespace ovix {
struct BookRequest;  // types/records.hpp
}

namespace ovix::commands {

using Answer = Result<json::Value>;

// Core: session, account, information (app/)
Answer get_session(const AppHandle& app);                                               // task
Answer login(const AppHandle& app, const std::string& account, const std::string& phone);  // task
Answer logout(const AppHandle& app);                                                    // task
Answer get_account(const AppHandle& app);                                               // at once
Answer app_info(const AppHandle& app);                                                  // at once
Answer launch_game(const AppHandle& app);                                               // task
Answer get_diagnostics(const AppHandle& app);                                           // at once
Answer open_user_data(const AppHandle& app);                                            // at once
Answer native_zoom_supported(const AppHandle& app);                                     // at once

// Service: announcements, points, remote configuration
Answer get_announcements(const AppHandle& app);                                          // task
Answer mark_announcement_read(const AppHandle& app, std::int64_t id, const std::string& updated_at);  // at once
Answer mark_all_announcements_read(const AppHandle& app);                                // task
Answer get_points(const AppHandle& app);                                                 // task
Answer check_in(const AppHandle& app);                                                   // task
Answer get_remote_config(const AppHandle& app);                                          // at once

// Optimizer
Answer get_status(const AppHandle& app);      // at once
Answer probe(const AppHandle& app);           // task
Answer start_optimize(const AppHandle& app);  // task
Answer stop_optimize(const AppHandle& app);   // task

// Download and update
Answer get_download(const AppHandle& app);        // at once
Answer start_download(const AppHandle& app);      // task
Answer pause_download(const AppHandle& app);      // at once
Answer cancel_download(const AppHandle& app);     // task
Answer reveal_download(const AppHandle& app);     // at once
Answer open_download(const AppHandle& app);       // at once
Answer app_update_check(const AppHandle& app);    // task
Answer app_update_install(const AppHandle& app);  // task

// Booking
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

}  // namespace ovix::commands
