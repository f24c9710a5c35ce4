#pragma once
// The records exchanged with the web UI, and the few read from the service.
// Member order is the key order of the JSON form (see types/records_json.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovix {

struct AppInfo {
  std::string version;
  std::string platform;
  std::string arch;
  std::string device_id;
  bool operator==(const AppInfo&) const = default;
};

struct AccountInfo {
  std::string account;
  std::string phone_masked;
  std::optional<std::string> entitlement_until;
  std::optional<std::string> benefit_note;
  bool operator==(const AccountInfo&) const = default;
};

struct SessionState {
  bool logged_in = false;
  std::optional<AccountInfo> account;
  std::string api_base;
  bool operator==(const SessionState&) const = default;
};

struct LoginOutcome {
  bool ok = false;
  std::optional<std::string> reason;
  std::optional<AccountInfo> account;
  bool operator==(const LoginOutcome&) const = default;
};

enum class OptimizeState { idle, probing, starting, active, stopping, error };

// "idle", "probing", ... : the JSON form of the state.
const char* to_string(OptimizeState state);

struct NetworkSample {
  std::string at;
  std::optional<std::uint32_t> latency_ms;
  std::optional<double> loss_pct;
  std::optional<std::uint32_t> jitter_ms;
  std::string target;
  std::uint32_t attempts = 0;
  std::uint32_t succeeded = 0;
  bool operator==(const NetworkSample&) const = default;
};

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

struct LaunchResult {
  bool ok = false;
  std::optional<std::string> reason;
  bool operator==(const LaunchResult&) const = default;
};

struct Diagnostics {
  bool game_installed = false;
  std::optional<std::string> game_path;
  std::string api_base;
  std::string user_data_path;
  std::string adapter_id;
  bool real_optimization = false;
  bool operator==(const Diagnostics&) const = default;
};

struct AnnouncementItem {
  std::int64_t id = 0;
  std::string title;
  std::string body;
  std::string format;  // "html" or "markdown"
  std::string level;   // "info", "warn" or "critical"
  std::string updated_at;
  bool read = false;
  bool operator==(const AnnouncementItem&) const = default;
};

struct RewardItem {
  std::int64_t id = 0;
  std::string title;
  std::int64_t points_required = 0;
  std::int64_t stock = 0;
  std::optional<std::string> category;
  bool operator==(const RewardItem&) const = default;
};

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
  bool operator==(const PointsInfo&) const = default;
};

// Written flat: the nine PointsInfo keys, then "awarded" and "already".
struct CheckInResult {
  PointsInfo points;
  double awarded = 0;
  bool already = false;
  bool operator==(const CheckInResult&) const = default;
};

struct DownloadState {
  std::string status = "idle";
  std::uint64_t received_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t bytes_per_second = 0;
  std::optional<std::uint64_t> eta_seconds;
  std::optional<std::string> file_name;
  std::optional<std::string> file_path;
  std::optional<std::string> error;
  std::uint32_t resign_count = 0;
  bool operator==(const DownloadState&) const = default;
};

struct Features {
  bool optimize = true;
  bool booking = true;
  bool checkin = true;
  bool installer = true;
  bool operator==(const Features&) const = default;
};

struct Maintenance {
  bool enabled = false;
  std::string message;
  bool operator==(const Maintenance&) const = default;
};

struct RemoteConfig {
  Features features;
  Maintenance maintenance;
  std::optional<std::string> disclaimer;
  bool operator==(const RemoteConfig&) const = default;
};

struct SessionEnded {
  std::string code;
  std::string message;
  bool operator==(const SessionEnded&) const = default;
};

struct RemoteMessage {
  std::int64_t id = 0;
  std::optional<std::string> title;
  std::string body;
  bool operator==(const RemoteMessage&) const = default;
};

// Only read (from the remote client configuration), never written.
struct ProbeTarget {
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> label;
  bool operator==(const ProbeTarget&) const = default;
};

// ---- self-update

struct AppUpdateInfo {
  std::string version;
  std::optional<std::string> notes;
  bool force = false;
  bool operator==(const AppUpdateInfo&) const = default;
};

// Payload of the update progress event (events::app_update_progress).
struct Progress {
  std::string phase;  // "downloading" or "installing"
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  bool operator==(const Progress&) const = default;
};

// ---- booking

struct BookingSession {
  bool connected = false;
  std::optional<std::string> email;
  bool operator==(const BookingSession&) const = default;
};

struct BookingSlot {
  std::int64_t id = 0;
  std::uint8_t day_of_week = 1;
  std::string start_time;
  std::string end_time;
  std::string title;
  std::optional<std::string> tier;
  std::string tier_label;
  std::optional<double> fee_cny;
  std::int64_t capacity = 0;
  std::int64_t booked = 0;
  bool mine = false;
  bool operator==(const BookingSlot&) const = default;
};

struct BookingPermission {
  bool can_book = false;
  bool window_open = false;
  std::string window_label;
  std::int64_t week_count = 0;
  std::int64_t week_limit = 3;
  bool operator==(const BookingPermission&) const = default;
};

struct BookingWeek {
  std::string week_start;
  std::vector<BookingSlot> slots;
  std::optional<BookingPermission> permission;
  std::optional<double> balance_cny;
  bool operator==(const BookingWeek&) const = default;
};

struct BookResult {
  bool done = false;
  std::string message;
  std::optional<std::string> out_trade_no;
  std::optional<double> amount_cny;
  bool operator==(const BookResult&) const = default;
};

struct PayStatus {
  std::string status;
  bool paid = false;
  bool operator==(const PayStatus&) const = default;
};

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
  std::string channel_password;
  bool operator==(const MyBooking&) const = default;
};

struct CancelResult {
  bool done = false;
  std::string message;
  bool needs_confirm = false;
  std::optional<double> original_fee_cny;
  std::optional<double> fee_deduction_cny;
  std::optional<double> refund_amount_cny;
  bool operator==(const CancelResult&) const = default;
};

// The `req` argument of booking_book (read only).
struct BookRequest {
  std::int64_t slot_id = 0;
  std::string child_name;
  std::string child_account;
  std::string contact_phone;
  std::string method;
  bool operator==(const BookRequest&) const = default;
};

}  // namespace ovix
