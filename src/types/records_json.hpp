#pragma once
// The one JSON form of each record.
//
// Writing: `to_json(record)` gives an object with every key in declaration order, absent values
// as null; `serialize(record)` gives its compact text. For the sorted "value form" that the
// diagnostics upload embeds, use `json::sorted(to_json(record))`.
//
// Reading (records that arrive from outside): `json::from_json<AccountInfo>(value)`, or
// `json::from_json<std::optional<AccountInfo>>(value)` where null means no record.
#include <string>

#include "json/json.hpp"
#include "json/read.hpp"
#include "json/to_value.hpp"
#include "json/value.hpp"
#include "types/records.hpp"

namespace ovix {

json::Value to_json(OptimizeState state);
json::Value to_json(const AppInfo& r);
json::Value to_json(const AccountInfo& r);
json::Value to_json(const SessionState& r);
json::Value to_json(const LoginOutcome& r);
json::Value to_json(const NetworkSample& r);
json::Value to_json(const OptimizeStatus& r);
json::Value to_json(const LaunchResult& r);
json::Value to_json(const Diagnostics& r);
json::Value to_json(const AnnouncementItem& r);
json::Value to_json(const RewardItem& r);
json::Value to_json(const PointsInfo& r);
json::Value to_json(const CheckInResult& r);
json::Value to_json(const DownloadState& r);
json::Value to_json(const Features& r);
json::Value to_json(const Maintenance& r);
json::Value to_json(const RemoteConfig& r);
json::Value to_json(const SessionEnded& r);
json::Value to_json(const RemoteMessage& r);
json::Value to_json(const AppUpdateInfo& r);
json::Value to_json(const Progress& r);
json::Value to_json(const BookingSession& r);
json::Value to_json(const BookingSlot& r);
json::Value to_json(const BookingPermission& r);
json::Value to_json(const BookingWeek& r);
json::Value to_json(const BookResult& r);
json::Value to_json(const PayStatus& r);
json::Value to_json(const MyBooking& r);
json::Value to_json(const CancelResult& r);

// Compact JSON text of a record, an optional record (none is null) or a list of records.
template <class T>
std::string serialize(const T& r) {
  return json::write(json::to_value(r));
}

}  // namespace ovix

namespace ovix::json {

template <>
Result<AccountInfo> from_json<AccountInfo>(const Value& v);
template <>
Result<ProbeTarget> from_json<ProbeTarget>(const Value& v);
template <>
Result<RewardItem> from_json<RewardItem>(const Value& v);
template <>
Result<PointsInfo> from_json<PointsInfo>(const Value& v);
// Object form only; the PointsInfo keys stand in the same object.
template <>
Result<CheckInResult> from_json<CheckInResult>(const Value& v);
template <>
Result<Features> from_json<Features>(const Value& v);
template <>
Result<Maintenance> from_json<Maintenance>(const Value& v);
// The `req` argument of booking_book; its texts are the argument reader's.
template <>
Result<BookRequest> from_json<BookRequest>(const Value& v);

}  // namespace ovix::json
