/*
 * Describes the platform's JSON answers as plain structs, each paired with a json_form overload
 * that ties a key to a member and, for single values, to a conversion. The member's type goes with
 * the conversion: as::text fills a std::string, as::number an optional double, as::integer an
 * optional 64-bit integer, as::boolean a bool. A new field therefore needs both a member and an
 * entry in json_form; without the entry it keeps its initial value. Code that uses these structs
 * has to check for empty optionals and empty strings itself.
 */
#pragma once
// The booking platform's answers as read: snake_case keys, each a lenient field whose conversion
// (values.hpp) says what counts. Nothing here fails; an answer that is not what it should be reads
// as one whose keys are all absent. The page's records (types/records.hpp) are built from these.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "booking/values.hpp"
#include "json/record.hpp"

namespace ovix::booking {

// GET /bookings/active-week.
struct ActiveWeekAnswer {
  // A plain string, so an empty one is the only sign that no week came.
  std::string week_start;
};

// The parameter is unnamed because only its type matters: it selects the overload for this struct.
// The quoted key is the name in the JSON and the member pointer the C++ side, so renaming the
// member leaves the key to be kept as it is.
constexpr auto json_form(json::Of<ActiveWeekAnswer>) {
  return json::record<ActiveWeekAnswer>("ActiveWeekAnswer",
                                        json::lenient("week_start", &ActiveWeekAnswer::week_start, as::text));
}

// One slot of the week; one without an id is no slot.
struct SlotEntry {
  // An integer and not a double, because a double is exact only up to 2^53: 9007199254740993 would
  // become 9007199254740992 and name another slot.
  std::optional<std::int64_t> id;
  std::optional<std::string> tier;
  // Starts at 1, so a day that was never given cannot be told from a real 1.
  std::uint8_t day_of_week = 1;
  std::string start_time;
  std::string end_time;
  std::string title;
  // Optional, so that an unknown capacity or count stays distinct from 0. Test both before
  // comparing them, since an empty optional orders below every number.
  std::optional<double> max_capacity;
  std::optional<double> booked_count;
};

constexpr auto json_form(json::Of<SlotEntry>) {
  return json::record<SlotEntry>("SlotEntry", json::lenient("id", &SlotEntry::id, as::integer),
                                 json::lenient("tier", &SlotEntry::tier, as::tier),
                                 json::lenient("day_of_week", &SlotEntry::day_of_week, as::day_of_week),
                                 json::lenient("start_time", &SlotEntry::start_time, as::hour_minute),
                                 json::lenient("end_time", &SlotEntry::end_time, as::hour_minute),
                                 json::lenient("title", &SlotEntry::title, as::text),
                                 json::lenient("max_capacity", &SlotEntry::max_capacity, as::number),
                                 json::lenient("booked_count", &SlotEntry::booked_count, as::number));
}

// One of the week's bookings beside its slots: which slots are the user's.
struct SlotBookingEntry {
  bool is_mine = false;
  // Matches SlotEntry::id. Two empty optionals compare equal, so drop entries without an id before
  // matching, or a booking without a slot would pair with a slot without an id.
  std::optional<std::int64_t> slot_id;
};

constexpr auto json_form(json::Of<SlotBookingEntry>) {
  return json::record<SlotBookingEntry>("SlotBookingEntry",
                                        json::lenient("is_mine", &SlotBookingEntry::is_mine, as::boolean),
                                        json::lenient("slot_id", &SlotBookingEntry::slot_id, as::integer));
}

// GET /bookings/slots.
struct SlotsAnswer {
  std::vector<SlotEntry> slots;
  std::vector<SlotBookingEntry> bookings;
};

// The two lists name no conversion; their element types have json_form overloads of their own,
// declared above.
constexpr auto json_form(json::Of<SlotsAnswer>) {
  return json::record<SlotsAnswer>("SlotsAnswer", json::lenient("slots", &SlotsAnswer::slots),
                                   json::lenient("bookings", &SlotsAnswer::bookings));
}

// GET /bookings/check-permission.
struct PermissionAnswer {
  // The flags start as false, so permission has to come from the answer itself; an unreadable
  // answer grants nothing.
  bool can_book = false;
  bool is_sunday = false;
  bool is_in_window = false;
  std::string booking_window_label;
  // The count and the limit are read separately, and either may be missing. An empty limit means
  // it was not given, which is not the same as a limit of 0.
  std::optional<double> week_booking_count;
  std::optional<double> weekly_booking_limit;
};

constexpr auto json_form(json::Of<PermissionAnswer>) {
  return json::record<PermissionAnswer>(
      "PermissionAnswer", json::lenient("can_book", &PermissionAnswer::can_book, as::boolean),
      json::lenient("is_sunday", &PermissionAnswer::is_sunday, as::boolean),
      json::lenient("is_in_window", &PermissionAnswer::is_in_window, as::boolean),
      json::lenient("booking_window_label", &PermissionAnswer::booking_window_label, as::text),
      json::lenient("week_booking_count", &PermissionAnswer::week_booking_count, as::number),
      json::lenient("weekly_booking_limit", &PermissionAnswer::weekly_booking_limit, as::number));
}

struct WalletSummary {
  // Empty means the balance is unknown; 0 is a real, empty wallet.
  std::optional<double> stored_balance_sum_cny;
};

constexpr auto json_form(json::Of<WalletSummary>) {
  return json::record<WalletSummary>(
      "WalletSummary",
      json::lenient("stored_balance_sum_cny", &WalletSummary::stored_balance_sum_cny, as::number));
}

// GET /wallet.
struct WalletAnswer {
  // Not optional, so a missing summary and a summary without a balance look the same: both leave
  // stored_balance_sum_cny empty.
  WalletSummary summary;
};

constexpr auto json_form(json::Of<WalletAnswer>) {
  return json::record<WalletAnswer>("WalletAnswer", json::lenient("summary", &WalletAnswer::summary));
}

// One of the user's bookings; one without an id is none.
struct BookingEntry {
  // The number that a cancellation takes, so an entry without it could be shown but not cancelled.
  std::optional<std::int64_t> id;
  std::string week_start;
  std::uint8_t day_of_week = 1;
  std::string start_time;
  std::string end_time;
  std::string title;
  // The label and the tier key are separate fields with different conversions: the label is free
  // text, while slot_tier goes through as::tier like SlotEntry::tier. Either can be there without
  // the other.
  std::optional<std::string> tier_label_zh;
  std::optional<std::string> slot_tier;
  std::optional<double> fee_cny;
  std::string child_name;
  // Empty when the answer has no link; test it before offering the meeting.
  std::string meeting_url;
  std::string channel_password;
};

constexpr auto json_form(json::Of<BookingEntry>) {
  return json::record<BookingEntry>(
      "BookingEntry", json::lenient("id", &BookingEntry::id, as::integer),
      json::lenient("week_start", &BookingEntry::week_start, as::text),
      json::lenient("day_of_week", &BookingEntry::day_of_week, as::day_of_week),
      json::lenient("start_time", &BookingEntry::start_time, as::hour_minute),
      json::lenient("end_time", &BookingEntry::end_time, as::hour_minute),
      json::lenient("title", &BookingEntry::title, as::text),
      json::lenient("tier_label_zh", &BookingEntry::tier_label_zh, as::optional_text),
      json::lenient("slot_tier", &BookingEntry::slot_tier, as::tier),
      json::lenient("fee_cny", &BookingEntry::fee_cny, as::number),
      json::lenient("child_name", &BookingEntry::child_name, as::text),
      json::lenient("meeting_url", &BookingEntry::meeting_url, as::text),
      json::lenient("channel_password", &BookingEntry::channel_password, as::text));
}

// GET /bookings/my-bookings.
struct MyBookingsAnswer {
  // The key "bookings" also occurs in SlotsAnswer, but with another entry type. An empty list here
  // stands both for no bookings and for a missing key.
  std::vector<BookingEntry> bookings;
};

constexpr auto json_form(json::Of<MyBookingsAnswer>) {
  return json::record<MyBookingsAnswer>("MyBookingsAnswer",
                                        json::lenient("bookings", &MyBookingsAnswer::bookings));
}

// POST /bookings/cancel/{id}: done, or the refund to confirm first.
struct CancelAnswer {
  // The one field that is not optional; an empty code means that none was read, so it must not be
  // taken for a finished cancellation.
  std::string code;
  std::optional<std::string> message;
  // The three amounts are read independently and nothing here checks that they add up. Any of them
  // may be empty, even when the others are set.
  std::optional<double> original_fee_cny;
  std::optional<double> fee_deduction_cny;
  std::optional<double> refund_amount_cny;
};

constexpr auto json_form(json::Of<CancelAnswer>) {
  return json::record<CancelAnswer>(
      "CancelAnswer", json::lenient("code", &CancelAnswer::code, as::text),
      json::lenient("message", &CancelAnswer::message, as::optional_text),
      json::lenient("original_fee_cny", &CancelAnswer::original_fee_cny, as::number),
      json::lenient("fee_deduction_cny", &CancelAnswer::fee_deduction_cny, as::number),
      json::lenient("refund_amount_cny", &CancelAnswer::refund_amount_cny, as::number));
}

// POST /bookings/payment/wallet-pay.
struct WalletPayAnswer {
  // Both amounts are optional, so a missing remaining balance is not shown as 0.
  std::optional<double> paid_cny;
  std::optional<double> balance_remaining_cny;
  std::string out_trade_no;
};

constexpr auto json_form(json::Of<WalletPayAnswer>) {
  return json::record<WalletPayAnswer>(
      "WalletPayAnswer", json::lenient("paid_cny", &WalletPayAnswer::paid_cny, as::number),
      json::lenient("balance_remaining_cny", &WalletPayAnswer::balance_remaining_cny, as::number),
      json::lenient("out_trade_no", &WalletPayAnswer::out_trade_no, as::text));
}

// POST /bookings/payment/create: the order and the links to its pay page, best first.
struct GatewayPayAnswer {
  std::string out_trade_no;
  // The four links are declared in order of preference, and an empty string means that link is
  // absent. With payurl empty and jump_url set, jump_url is the best one left.
  std::string payurl;
  std::string jump_url;
  std::string qrcode;
  std::string submit_url;
  // Kept apart from fee_cny because the gateway's amount has its own key; neither is derived from
  // the other here.
  std::optional<double> gateway_pay_cny;
  std::optional<double> fee_cny;
};

constexpr auto json_form(json::Of<GatewayPayAnswer>) {
  return json::record<GatewayPayAnswer>(
      "GatewayPayAnswer", json::lenient("out_trade_no", &GatewayPayAnswer::out_trade_no, as::text),
      json::lenient("payurl", &GatewayPayAnswer::payurl, as::text),
      json::lenient("jump_url", &GatewayPayAnswer::jump_url, as::text),
      json::lenient("qrcode", &GatewayPayAnswer::qrcode, as::text),
      json::lenient("submit_url", &GatewayPayAnswer::submit_url, as::text),
      json::lenient("gateway_pay_cny", &GatewayPayAnswer::gateway_pay_cny, as::number),
      json::lenient("fee_cny", &GatewayPayAnswer::fee_cny, as::number));
}

// GET /bookings/payment/status/{out_trade_no}.
struct PayStatusAnswer {
  std::string status;
  // Read from its own key and not worked out from status: a status text without a "paid" key
  // leaves this false.
  bool paid = false;
};

constexpr auto json_form(json::Of<PayStatusAnswer>) {
  return json::record<PayStatusAnswer>("PayStatusAnswer",
                                       json::lenient("status", &PayStatusAnswer::status, as::text),
                                       json::lenient("paid", &PayStatusAnswer::paid, as::boolean));
}

// POST /auth/login.
struct LoginAnswer {
  // A login answer without a token still reads as a LoginAnswer, so success has to be judged by
  // this field.
  std::optional<std::string> token;
};

constexpr auto json_form(json::Of<LoginAnswer>) {
  return json::record<LoginAnswer>("LoginAnswer",
                                   json::lenient("token", &LoginAnswer::token, as::optional_text));
}

// Any refusal: the platform's own text, when it gives one.
struct ErrorAnswer {
  // Empty also when the body is not the expected JSON, so the caller needs a fallback text of its
  // own.
  std::optional<std::string> error;
};

constexpr auto json_form(json::Of<ErrorAnswer>) {
  return json::record<ErrorAnswer>("ErrorAnswer",
                                   json::lenient("error", &ErrorAnswer::error, as::optional_text));
}

}  // namespace ovix::booking
