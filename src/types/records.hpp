/*
 * Value types without behaviour of their own: each struct is an aggregate with memberwise
 * equality, and the json_form overload after it maps its members to camelCase keys through member
 * pointers. The overloads are told apart by their json::Of tag, and the record type inside that
 * tag lets argument-dependent lookup find them in this namespace. Larger records hold smaller ones
 * by value, so a part is declared before its whole, as AccountInfo is before SessionState. Nothing
 * here checks a value: texts, counts and amounts are whatever the code that fills them put in.
 */
#pragma once
// The records exchanged with the web UI (some also read from the service), each followed by its
// JSON form: the table that both its writer and its reader follow (json/record.hpp), whose order is
// the key order written. ui/src/bridge/contract.ts declares the same records for the page, and
// scripts/check-contract compares the two down to each key's type.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace ovix {

struct AppInfo {
  std::string version;
  std::string platform;
  std::string arch;
  // Written as deviceId, the same key that device.json uses for its identifier.
  std::string device_id;
  bool operator==(const AppInfo&) const = default;
};

// The unnamed parameter only carries the type, so the table can be had without an AppInfo at hand.
// A new member needs a row here as well to become part of the JSON form.
constexpr auto json_form(json::Of<AppInfo>) {
  return json::record<AppInfo>(
      "AppInfo", json::field("version", &AppInfo::version), json::field("platform", &AppInfo::platform),
      json::field("arch", &AppInfo::arch), json::field("deviceId", &AppInfo::device_id));
}

// The two optionals can tell an absent value from an empty one. The first two members cannot: an
// empty string is all they have to show for a missing value.
struct AccountInfo {
  std::string account;
  // Held as given; this type does no masking of its own.
  std::string phone_masked;
  std::optional<std::string> entitlement_until;
  std::optional<std::string> benefit_note;
  bool operator==(const AccountInfo&) const = default;
};

constexpr auto json_form(json::Of<AccountInfo>) {
  return json::record<AccountInfo>("AccountInfo", json::field("account", &AccountInfo::account),
                                   json::field("phoneMasked", &AccountInfo::phone_masked),
                                   json::field("entitlementUntil", &AccountInfo::entitlement_until),
                                   json::field("benefitNote", &AccountInfo::benefit_note));
}

// Nothing ties logged_in to account, so the type can express a signed-in state without account
// details; test the optional before using it. Unlike session::Session, it has no member for the
// token.
struct SessionState {
  bool logged_in = false;
  std::optional<AccountInfo> account;
  std::string api_base;
  bool operator==(const SessionState&) const = default;
};

constexpr auto json_form(json::Of<SessionState>) {
  return json::record<SessionState>("SessionState", json::field("loggedIn", &SessionState::logged_in),
                                    json::field("account", &SessionState::account),
                                    json::field("apiBase", &SessionState::api_base));
}

// A default outcome is a failure without a reason, so code that reports success must set ok
// itself.
struct LoginOutcome {
  bool ok = false;
  std::optional<std::string> reason;
  std::optional<AccountInfo> account;
  bool operator==(const LoginOutcome&) const = default;
};

constexpr auto json_form(json::Of<LoginOutcome>) {
  return json::record<LoginOutcome>("LoginOutcome", json::field("ok", &LoginOutcome::ok),
                                    json::field("reason", &LoginOutcome::reason),
                                    json::field("account", &LoginOutcome::account));
}

// The first enumerator is what value-initialisation gives, and OptimizeStatus starts there too.
// This type has no table of its own: its text comes from to_string, so a new state needs a name
// there as well.
enum class OptimizeState { idle, probing, starting, active, stopping, error };

// "idle", "probing", ... : the JSON form of the state.
const char* to_string(OptimizeState state);

struct NetworkSample {
  std::string at;
  // Empty and 0 say different things: no measurement, against a measured value that rounds to
  // nothing. Whole numbers only, so 0.4 cannot be kept.
  std::optional<std::uint32_t> latency_ms;
  std::optional<double> loss_pct;
  std::optional<std::uint32_t> jitter_ms;
  std::string target;
  // Both counts start at 0, and nothing keeps succeeded at or below attempts. A ratio of the two
  // needs a check for zero attempts first.
  std::uint32_t attempts = 0;
  std::uint32_t succeeded = 0;
  bool operator==(const NetworkSample&) const = default;
};

constexpr auto json_form(json::Of<NetworkSample>) {
  return json::record<NetworkSample>(
      "NetworkSample", json::field("at", &NetworkSample::at),
      json::field("latencyMs", &NetworkSample::latency_ms), json::field("lossPct", &NetworkSample::loss_pct),
      json::field("jitterMs", &NetworkSample::jitter_ms), json::field("target", &NetworkSample::target),
      json::field("attempts", &NetworkSample::attempts), json::field("succeeded", &NetworkSample::succeeded));
}

// The optionals do not depend on state: an idle status may still carry a message or a sample from
// before. Code that changes state on an existing object must also reset what no longer applies.
struct OptimizeStatus {
  OptimizeState state = OptimizeState::idle;
  std::optional<std::string> since;
  std::optional<std::string> stopped_at;
  std::optional<std::string> session_id;
  std::optional<std::string> message;
  std::optional<NetworkSample> sample;
  bool real_optimization = false;
  std::string adapter_id;
  bool operator==(const OptimizeStatus&) const = default;
};

// The sample becomes an object under its own key, in contrast to CheckInResult, which spreads its
// inner record over its own level.
constexpr auto json_form(json::Of<OptimizeStatus>) {
  return json::record<OptimizeStatus>(
      "OptimizeStatus", json::field("state", &OptimizeStatus::state),
      json::field("since", &OptimizeStatus::since), json::field("stoppedAt", &OptimizeStatus::stopped_at),
      json::field("sessionId", &OptimizeStatus::session_id), json::field("message", &OptimizeStatus::message),
      json::field("sample", &OptimizeStatus::sample),
      json::field("realOptimization", &OptimizeStatus::real_optimization),
      json::field("adapterId", &OptimizeStatus::adapter_id));
}

// system::launch_game fills this by position, as in {true, std::nullopt}, so swapping or inserting
// members changes what those braces mean.
struct LaunchResult {
  bool ok = false;
  // Left empty by launch_game on success; both of its failure paths put a text for the user here.
  std::optional<std::string> reason;
  bool operator==(const LaunchResult&) const = default;
};

constexpr auto json_form(json::Of<LaunchResult>) {
  return json::record<LaunchResult>("LaunchResult", json::field("ok", &LaunchResult::ok),
                                    json::field("reason", &LaunchResult::reason));
}

// The last two members have the same names, types and keys as in OptimizeStatus; a rename in one
// place has to be repeated in the other to keep them alike.
struct Diagnostics {
  bool game_installed = false;
  // The same type that system::find_game_path answers, so a search without a result fits in as an
  // empty optional. It is stored apart from game_installed, and the two have to be set together.
  std::optional<std::string> game_path;
  std::string api_base;
  std::string user_data_path;
  std::string adapter_id;
  bool real_optimization = false;
  bool operator==(const Diagnostics&) const = default;
};

constexpr auto json_form(json::Of<Diagnostics>) {
  return json::record<Diagnostics>("Diagnostics", json::field("gameInstalled", &Diagnostics::game_installed),
                                   json::field("gamePath", &Diagnostics::game_path),
                                   json::field("apiBase", &Diagnostics::api_base),
                                   json::field("userDataPath", &Diagnostics::user_data_path),
                                   json::field("adapterId", &Diagnostics::adapter_id),
                                   json::field("realOptimization", &Diagnostics::real_optimization));
}

struct AnnouncementItem {
  // A JavaScript number is exact only up to 9007199254740991 (2^53 - 1), so a larger id would
  // change if the page reads it as an ordinary number.
  std::int64_t id = 0;
  std::string title;
  std::string body;
  // This and level are plain strings, so a value outside the listed ones compiles and is carried
  // along; code that branches on them needs a fallback.
  std::string format;  // "html" or "markdown"
  std::string level;   // "info", "warn" or "critical"
  std::string updated_at;
  bool read = false;
  bool operator==(const AnnouncementItem&) const = default;
};

constexpr auto json_form(json::Of<AnnouncementItem>) {
  return json::record<AnnouncementItem>(
      "AnnouncementItem", json::field("id", &AnnouncementItem::id),
      json::field("title", &AnnouncementItem::title), json::field("body", &AnnouncementItem::body),
      json::field("format", &AnnouncementItem::format), json::field("level", &AnnouncementItem::level),
      json::field("updatedAt", &AnnouncementItem::updated_at), json::field("read", &AnnouncementItem::read));
}

// The price is a whole number while the balances in PointsInfo are doubles, so comparing them
// converts the price: a balance of 99.5 stays below a price of 100.
struct RewardItem {
  std::int64_t id = 0;
  std::string title;
  std::int64_t points_required = 0;
  std::int64_t stock = 0;
  std::optional<std::string> category;
  bool operator==(const RewardItem&) const = default;
};

constexpr auto json_form(json::Of<RewardItem>) {
  return json::record<RewardItem>(
      "RewardItem", json::field("id", &RewardItem::id), json::field("title", &RewardItem::title),
      json::field("pointsRequired", &RewardItem::points_required), json::field("stock", &RewardItem::stock),
      json::field("category", &RewardItem::category));
}

// The total, available and used points are three stored values, none worked out from the others.
// Code that changes one has to bring the others along.
struct PointsInfo {
  double total_points = 0;
  double available_points = 0;
  double used_points = 0;
  bool checked_in_today = false;
  double today_points = 0;
  bool is_weekend = false;
  std::int64_t streak_days = 0;
  std::int64_t check_in_count = 0;
  std::vector<RewardItem> rewards;
  // Doubles are compared exactly, so balances that differ only by rounding, such as 0.1 + 0.2
  // against 0.3, make two records unequal.
  bool operator==(const PointsInfo&) const = default;
};

// CheckInResult inlines this table, so a key added here appears there too and must not be called
// awarded or already.
constexpr auto json_form(json::Of<PointsInfo>) {
  return json::record<PointsInfo>(
      "PointsInfo", json::field("totalPoints", &PointsInfo::total_points),
      json::field("availablePoints", &PointsInfo::available_points),
      json::field("usedPoints", &PointsInfo::used_points),
      json::field("checkedInToday", &PointsInfo::checked_in_today),
      json::field("todayPoints", &PointsInfo::today_points),
      json::field("isWeekend", &PointsInfo::is_weekend), json::field("streakDays", &PointsInfo::streak_days),
      json::field("checkInCount", &PointsInfo::check_in_count), json::field("rewards", &PointsInfo::rewards));
}

// Written flat: the nine PointsInfo keys, then "awarded" and "already".
struct CheckInResult {
  // A member and not a base class: C++ code reaches the balances as result.points.total_points
  // although the JSON has no such level.
  PointsInfo points;
  double awarded = 0;
  bool already = false;
  bool operator==(const CheckInResult&) const = default;
};

// json::inlined is given no key name, so "points" never shows up in the JSON. Its place as the
// first row is what puts the inner keys ahead of the other two.
constexpr auto json_form(json::Of<CheckInResult>) {
  return json::record<CheckInResult>("CheckInResult", json::inlined(&CheckInResult::points),
                                     json::field("awarded", &CheckInResult::awarded),
                                     json::field("already", &CheckInResult::already));
}

struct DownloadState {
  // Starts as "idle" and not as empty text, so a default object already names a state.
  std::string status = "idle";
  std::uint64_t received_bytes = 0;
  // Not optional, so 0 has to serve for a size not yet known as well. Check for it before working
  // out a percentage: 50 of 200 is 25, but 0 of 0 has no answer.
  std::uint64_t total_bytes = 0;
  std::uint64_t bytes_per_second = 0;
  // An estimate needs a speed above 0; the optional leaves room for having none, while 0 is a real
  // value.
  std::optional<std::uint64_t> eta_seconds;
  std::optional<std::string> file_name;
  std::optional<std::string> file_path;
  std::optional<std::string> error;
  std::uint32_t resign_count = 0;
  bool operator==(const DownloadState&) const = default;
};

constexpr auto json_form(json::Of<DownloadState>) {
  return json::record<DownloadState>(
      "DownloadState", json::field("status", &DownloadState::status),
      json::field("receivedBytes", &DownloadState::received_bytes),
      json::field("totalBytes", &DownloadState::total_bytes),
      json::field("bytesPerSecond", &DownloadState::bytes_per_second),
      json::field("etaSeconds", &DownloadState::eta_seconds),
      json::field("fileName", &DownloadState::file_name), json::field("filePath", &DownloadState::file_path),
      json::field("error", &DownloadState::error), json::field("resignCount", &DownloadState::resign_count));
}

// The switches start as true, so a default object turns nothing off, and a new switch without an
// initialiser of true would break that.
struct Features {
  bool optimize = true;
  bool booking = true;
  bool checkin = true;
  bool installer = true;
  bool operator==(const Features&) const = default;
};

// The rows are json::defaulted, where RemoteConfig around them uses json::field. A new switch
// should use the same kind, so that it is read by the same rule as its neighbours.
constexpr auto json_form(json::Of<Features>) {
  return json::record<Features>("Features", json::defaulted("optimize", &Features::optimize),
                                json::defaulted("booking", &Features::booking),
                                json::defaulted("checkin", &Features::checkin),
                                json::defaulted("installer", &Features::installer));
}

// The default points the other way from Features: there everything is on, here the flag is off and
// the message empty.
struct Maintenance {
  bool enabled = false;
  std::string message;
  bool operator==(const Maintenance&) const = default;
};

constexpr auto json_form(json::Of<Maintenance>) {
  return json::record<Maintenance>("Maintenance", json::defaulted("enabled", &Maintenance::enabled),
                                   json::defaulted("message", &Maintenance::message));
}

// Built without any data it means all features on, no maintenance and no disclaimer, which lets it
// stand in as a starting value before a configuration has arrived.
struct RemoteConfig {
  Features features;
  Maintenance maintenance;
  std::optional<std::string> disclaimer;
  bool operator==(const RemoteConfig&) const = default;
};

constexpr auto json_form(json::Of<RemoteConfig>) {
  return json::record<RemoteConfig>("RemoteConfig", json::field("features", &RemoteConfig::features),
                                    json::field("maintenance", &RemoteConfig::maintenance),
                                    json::field("disclaimer", &RemoteConfig::disclaimer));
}

// Neither member is optional, so a missing code or text can show only as an empty string.
struct SessionEnded {
  std::string code;
  std::string message;
  bool operator==(const SessionEnded&) const = default;
};

constexpr auto json_form(json::Of<SessionEnded>) {
  return json::record<SessionEnded>("SessionEnded", json::field("code", &SessionEnded::code),
                                    json::field("message", &SessionEnded::message));
}

// Only the title can be absent here, whereas AnnouncementItem must have one. Display code needs a
// case for a body without a heading.
struct RemoteMessage {
  std::int64_t id = 0;
  std::optional<std::string> title;
  std::string body;
  bool operator==(const RemoteMessage&) const = default;
};

constexpr auto json_form(json::Of<RemoteMessage>) {
  return json::record<RemoteMessage>("RemoteMessage", json::field("id", &RemoteMessage::id),
                                     json::field("title", &RemoteMessage::title),
                                     json::field("body", &RemoteMessage::body));
}

// ---- self-update

struct AppUpdateInfo {
  // Plain text, which compares character by character: "1.10" sorts before "1.9". Deciding which
  // version is newer takes a comparison part by part.
  std::string version;
  std::optional<std::string> notes;
  // Off unless set, so an update is forced only when the code that fills the record says so.
  bool force = false;
  bool operator==(const AppUpdateInfo&) const = default;
};

constexpr auto json_form(json::Of<AppUpdateInfo>) {
  return json::record<AppUpdateInfo>("AppUpdateInfo", json::field("version", &AppUpdateInfo::version),
                                     json::field("notes", &AppUpdateInfo::notes),
                                     json::field("force", &AppUpdateInfo::force));
}

// Payload of the update progress event (events::app_update_progress).
struct Progress {
  std::string phase;  // "downloading" or "installing"
  std::uint64_t downloaded = 0;
  // Unlike DownloadState::total_bytes, this can tell an unknown size from 0. A percentage needs it
  // to be set and above 0.
  std::optional<std::uint64_t> total;
  bool operator==(const Progress&) const = default;
};

constexpr auto json_form(json::Of<Progress>) {
  return json::record<Progress>("Progress", json::field("phase", &Progress::phase),
                                json::field("downloaded", &Progress::downloaded),
                                json::field("total", &Progress::total));
}

// ---- booking

struct BookingSession {
  // Separate from SessionState::logged_in; neither record refers to the other. Nothing here ties
  // the email to this flag either.
  bool connected = false;
  std::optional<std::string> email;
  bool operator==(const BookingSession&) const = default;
};

constexpr auto json_form(json::Of<BookingSession>) {
  return json::record<BookingSession>("BookingSession", json::field("connected", &BookingSession::connected),
                                      json::field("email", &BookingSession::email));
}

struct BookingSlot {
  std::int64_t id = 0;
  // std::uint8_t is normally a character type to iostreams, so a stream prints the value 1 as a
  // control character unless it is converted to int first.
  std::uint8_t day_of_week = 1;
  // Text, so sorting by it gives time order only for a fixed-width form: "9:00" sorts after
  // "10:00", but "09:00" before it.
  std::string start_time;
  std::string end_time;
  std::string title;
  // May be absent, while tier_label is always present and at worst empty, so test this one before
  // use.
  std::optional<std::string> tier;
  std::string tier_label;
  // Empty means that no fee was given, which is not the same as a fee of 0.
  std::optional<double> fee_cny;
  // Free places are capacity - booked, for example 8 - 5 = 3. Nothing here stops booked from being
  // the larger, and the signed types then give a negative number instead of wrapping round.
  std::int64_t capacity = 0;
  std::int64_t booked = 0;
  bool mine = false;
  bool operator==(const BookingSlot&) const = default;
};

constexpr auto json_form(json::Of<BookingSlot>) {
  return json::record<BookingSlot>(
      "BookingSlot", json::field("id", &BookingSlot::id), json::field("dayOfWeek", &BookingSlot::day_of_week),
      json::field("startTime", &BookingSlot::start_time), json::field("endTime", &BookingSlot::end_time),
      json::field("title", &BookingSlot::title), json::field("tier", &BookingSlot::tier),
      json::field("tierLabel", &BookingSlot::tier_label), json::field("feeCny", &BookingSlot::fee_cny),
      json::field("capacity", &BookingSlot::capacity), json::field("booked", &BookingSlot::booked),
      json::field("mine", &BookingSlot::mine));
}

// can_book is stored and not worked out from the window or the counts, so changing those leaves it
// as it was.
struct BookingPermission {
  bool can_book = false;
  bool window_open = false;
  std::string window_label;
  std::int64_t week_count = 0;
  // Starts at 3 and not 0: a default record shows three bookings left for the week while can_book
  // is still false.
  std::int64_t week_limit = 3;
  bool operator==(const BookingPermission&) const = default;
};

constexpr auto json_form(json::Of<BookingPermission>) {
  return json::record<BookingPermission>("BookingPermission",
                                         json::field("canBook", &BookingPermission::can_book),
                                         json::field("windowOpen", &BookingPermission::window_open),
                                         json::field("windowLabel", &BookingPermission::window_label),
                                         json::field("weekCount", &BookingPermission::week_count),
                                         json::field("weekLimit", &BookingPermission::week_limit));
}

// The slots carry a day but no week, so one taken out of this record loses its place in the
// calendar. MyBooking repeats week_start for its own entries.
struct BookingWeek {
  std::string week_start;
  std::vector<BookingSlot> slots;
  // An empty optional says nothing about permission, whereas a record with can_book false is a
  // refusal; the two need separate handling.
  std::optional<BookingPermission> permission;
  std::optional<double> balance_cny;
  bool operator==(const BookingWeek&) const = default;
};

constexpr auto json_form(json::Of<BookingWeek>) {
  return json::record<BookingWeek>("BookingWeek", json::field("weekStart", &BookingWeek::week_start),
                                   json::field("slots", &BookingWeek::slots),
                                   json::field("permission", &BookingWeek::permission),
                                   json::field("balanceCny", &BookingWeek::balance_cny));
}

// The flag and the two payment members are independent, so test each optional itself and do not
// infer it from done.
struct BookResult {
  bool done = false;
  std::string message;
  std::optional<std::string> out_trade_no;
  std::optional<double> amount_cny;
  bool operator==(const BookResult&) const = default;
};

constexpr auto json_form(json::Of<BookResult>) {
  return json::record<BookResult>("BookResult", json::field("done", &BookResult::done),
                                  json::field("message", &BookResult::message),
                                  json::field("outTradeNo", &BookResult::out_trade_no),
                                  json::field("amountCny", &BookResult::amount_cny));
}

// paid is stored beside the status text and not derived from it, so code that updates one must set
// the other too.
struct PayStatus {
  std::string status;
  bool paid = false;
  bool operator==(const PayStatus&) const = default;
};

constexpr auto json_form(json::Of<PayStatus>) {
  return json::record<PayStatus>("PayStatus", json::field("status", &PayStatus::status),
                                 json::field("paid", &PayStatus::paid));
}

// Stands on its own outside a BookingWeek: it has its own week_start, and it leaves out the
// capacity, the booked count and the optional tier of BookingSlot.
struct MyBooking {
  std::int64_t id = 0;
  std::string week_start;
  std::uint8_t day_of_week = 1;
  std::string start_time;
  std::string end_time;
  std::string title;
  std::string tier_label;
  std::optional<double> fee_cny;
  std::string child_name;
  std::string meeting_url;
  // Part of the JSON form like the other members, so keep the written record out of logs.
  std::string channel_password;
  bool operator==(const MyBooking&) const = default;
};

constexpr auto json_form(json::Of<MyBooking>) {
  return json::record<MyBooking>(
      "MyBooking", json::field("id", &MyBooking::id), json::field("weekStart", &MyBooking::week_start),
      json::field("dayOfWeek", &MyBooking::day_of_week), json::field("startTime", &MyBooking::start_time),
      json::field("endTime", &MyBooking::end_time), json::field("title", &MyBooking::title),
      json::field("tierLabel", &MyBooking::tier_label), json::field("feeCny", &MyBooking::fee_cny),
      json::field("childName", &MyBooking::child_name), json::field("meetingUrl", &MyBooking::meeting_url),
      json::field("channelPassword", &MyBooking::channel_password));
}

struct CancelResult {
  bool done = false;
  std::string message;
  // Lets an answer that waits for a confirmation be told from a plain refusal, as both have done
  // false. Look at it before treating such a result as an error.
  bool needs_confirm = false;
  // The three amounts are stored separately and no sum is enforced: 100 less 20 with a refund of
  // 80 agrees, but other figures fit just as well. Each may be absent on its own.
  std::optional<double> original_fee_cny;
  std::optional<double> fee_deduction_cny;
  std::optional<double> refund_amount_cny;
  bool operator==(const CancelResult&) const = default;
};

constexpr auto json_form(json::Of<CancelResult>) {
  return json::record<CancelResult>("CancelResult", json::field("done", &CancelResult::done),
                                    json::field("message", &CancelResult::message),
                                    json::field("needsConfirm", &CancelResult::needs_confirm),
                                    json::field("originalFeeCny", &CancelResult::original_fee_cny),
                                    json::field("feeDeductionCny", &CancelResult::fee_deduction_cny),
                                    json::field("refundAmountCny", &CancelResult::refund_amount_cny));
}

// The `req` argument of booking_book (read only).
struct BookRequest {
  // Has the type of BookingSlot::id, so an id passes from one to the other without narrowing. The
  // 0 is only a starting value.
  std::int64_t slot_id = 0;
  std::string child_name;
  std::string child_account;
  std::string contact_phone;
  std::string method;
  bool operator==(const BookRequest&) const = default;
};

// The argument has to use exactly these camelCase names: slotId matches the first row, slot_id
// does not.
constexpr auto json_form(json::Of<BookRequest>) {
  return json::record<BookRequest>("BookRequest", json::field("slotId", &BookRequest::slot_id),
                                   json::field("childName", &BookRequest::child_name),
                                   json::field("childAccount", &BookRequest::child_account),
                                   json::field("contactPhone", &BookRequest::contact_phone),
                                   json::field("method", &BookRequest::method));
}

}  // namespace ovix
