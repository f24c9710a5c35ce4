#include "types/records_json.hpp"

#include <utility>

namespace ovix {
namespace {

// Builds an object in the order the members are added.
class Obj {
 public:
  template <class T>
  Obj& add(const char* key, const T& value) {
    o_.emplace_back(key, json::to_value(value));
    return *this;
  }
  // The members of another object, in place (flattened records).
  Obj& splice(json::Value other) {
    for (auto& m : other.as_object()) o_.push_back(std::move(m));
    return *this;
  }
  operator json::Value() { return json::Value(std::move(o_)); }

 private:
  json::Object o_;
};

}  // namespace

const char* to_string(OptimizeState state) {
  switch (state) {
    case OptimizeState::idle:
      return "idle";
    case OptimizeState::probing:
      return "probing";
    case OptimizeState::starting:
      return "starting";
    case OptimizeState::active:
      return "active";
    case OptimizeState::stopping:
      return "stopping";
    case OptimizeState::error:
      return "error";
  }
  invariant_failed(__FILE__, __LINE__, "unknown OptimizeState");
}

json::Value to_json(OptimizeState state) {
  return json::Value(to_string(state));
}

json::Value to_json(const AppInfo& r) {
  return Obj()
      .add("version", r.version)
      .add("platform", r.platform)
      .add("arch", r.arch)
      .add("deviceId", r.device_id);
}

json::Value to_json(const AccountInfo& r) {
  return Obj()
      .add("account", r.account)
      .add("phoneMasked", r.phone_masked)
      .add("entitlementUntil", r.entitlement_until)
      .add("benefitNote", r.benefit_note);
}

json::Value to_json(const SessionState& r) {
  return Obj().add("loggedIn", r.logged_in).add("account", r.account).add("apiBase", r.api_base);
}

json::Value to_json(const LoginOutcome& r) {
  return Obj().add("ok", r.ok).add("reason", r.reason).add("account", r.account);
}

json::Value to_json(const NetworkSample& r) {
  return Obj()
      .add("at", r.at)
      .add("latencyMs", r.latency_ms)
      .add("lossPct", r.loss_pct)
      .add("jitterMs", r.jitter_ms)
      .add("target", r.target)
      .add("attempts", r.attempts)
      .add("succeeded", r.succeeded);
}

json::Value to_json(const OptimizeStatus& r) {
  return Obj()
      .add("state", to_json(r.state))
      .add("since", r.since)
      .add("stoppedAt", r.stopped_at)
      .add("sessionId", r.session_id)
      .add("message", r.message)
      .add("sample", r.sample)
      .add("realOptimization", r.real_optimization)
      .add("adapterId", r.adapter_id);
}

json::Value to_json(const LaunchResult& r) {
  return Obj().add("ok", r.ok).add("reason", r.reason);
}

json::Value to_json(const Diagnostics& r) {
  return Obj()
      .add("gameInstalled", r.game_installed)
      .add("gamePath", r.game_path)
      .add("apiBase", r.api_base)
      .add("userDataPath", r.user_data_path)
      .add("adapterId", r.adapter_id)
      .add("realOptimization", r.real_optimization);
}

json::Value to_json(const AnnouncementItem& r) {
  return Obj()
      .add("id", r.id)
      .add("title", r.title)
      .add("body", r.body)
      .add("format", r.format)
      .add("level", r.level)
      .add("updatedAt", r.updated_at)
      .add("read", r.read);
}

json::Value to_json(const RewardItem& r) {
  return Obj()
      .add("id", r.id)
      .add("title", r.title)
      .add("pointsRequired", r.points_required)
      .add("stock", r.stock)
      .add("category", r.category);
}

json::Value to_json(const PointsInfo& r) {
  return Obj()
      .add("totalPoints", r.total_points)
      .add("availablePoints", r.available_points)
      .add("usedPoints", r.used_points)
      .add("checkedInToday", r.checked_in_today)
      .add("todayPoints", r.today_points)
      .add("isWeekend", r.is_weekend)
      .add("streakDays", r.streak_days)
      .add("checkInCount", r.check_in_count)
      .add("rewards", r.rewards);
}

json::Value to_json(const CheckInResult& r) {
  return Obj().splice(to_json(r.points)).add("awarded", r.awarded).add("already", r.already);
}

json::Value to_json(const DownloadState& r) {
  return Obj()
      .add("status", r.status)
      .add("receivedBytes", r.received_bytes)
      .add("totalBytes", r.total_bytes)
      .add("bytesPerSecond", r.bytes_per_second)
      .add("etaSeconds", r.eta_seconds)
      .add("fileName", r.file_name)
      .add("filePath", r.file_path)
      .add("error", r.error)
      .add("resignCount", r.resign_count);
}

json::Value to_json(const Features& r) {
  return Obj()
      .add("optimize", r.optimize)
      .add("booking", r.booking)
      .add("checkin", r.checkin)
      .add("installer", r.installer);
}

json::Value to_json(const Maintenance& r) {
  return Obj().add("enabled", r.enabled).add("message", r.message);
}

json::Value to_json(const RemoteConfig& r) {
  return Obj().add("features", r.features).add("maintenance", r.maintenance).add("disclaimer", r.disclaimer);
}

json::Value to_json(const SessionEnded& r) {
  return Obj().add("code", r.code).add("message", r.message);
}

json::Value to_json(const RemoteMessage& r) {
  return Obj().add("id", r.id).add("title", r.title).add("body", r.body);
}

json::Value to_json(const AppUpdateInfo& r) {
  return Obj().add("version", r.version).add("notes", r.notes).add("force", r.force);
}

json::Value to_json(const Progress& r) {
  return Obj().add("phase", r.phase).add("downloaded", r.downloaded).add("total", r.total);
}

json::Value to_json(const BookingSession& r) {
  return Obj().add("connected", r.connected).add("email", r.email);
}

json::Value to_json(const BookingSlot& r) {
  return Obj()
      .add("id", r.id)
      .add("dayOfWeek", r.day_of_week)
      .add("startTime", r.start_time)
      .add("endTime", r.end_time)
      .add("title", r.title)
      .add("tier", r.tier)
      .add("tierLabel", r.tier_label)
      .add("feeCny", r.fee_cny)
      .add("capacity", r.capacity)
      .add("booked", r.booked)
      .add("mine", r.mine);
}

json::Value to_json(const BookingPermission& r) {
  return Obj()
      .add("canBook", r.can_book)
      .add("windowOpen", r.window_open)
      .add("windowLabel", r.window_label)
      .add("weekCount", r.week_count)
      .add("weekLimit", r.week_limit);
}

json::Value to_json(const BookingWeek& r) {
  return Obj()
      .add("weekStart", r.week_start)
      .add("slots", r.slots)
      .add("permission", r.permission)
      .add("balanceCny", r.balance_cny);
}

json::Value to_json(const BookResult& r) {
  return Obj()
      .add("done", r.done)
      .add("message", r.message)
      .add("outTradeNo", r.out_trade_no)
      .add("amountCny", r.amount_cny);
}

json::Value to_json(const PayStatus& r) {
  return Obj().add("status", r.status).add("paid", r.paid);
}

json::Value to_json(const MyBooking& r) {
  return Obj()
      .add("id", r.id)
      .add("weekStart", r.week_start)
      .add("dayOfWeek", r.day_of_week)
      .add("startTime", r.start_time)
      .add("endTime", r.end_time)
      .add("title", r.title)
      .add("tierLabel", r.tier_label)
      .add("feeCny", r.fee_cny)
      .add("childName", r.child_name)
      .add("meetingUrl", r.meeting_url)
      .add("channelPassword", r.channel_password);
}

json::Value to_json(const CancelResult& r) {
  return Obj()
      .add("done", r.done)
      .add("message", r.message)
      .add("needsConfirm", r.needs_confirm)
      .add("originalFeeCny", r.original_fee_cny)
      .add("feeDeductionCny", r.fee_deduction_cny)
      .add("refundAmountCny", r.refund_amount_cny);
}

}  // namespace ovix

namespace ovix::json {
namespace {

const std::vector<Field<PointsInfo>>& points_fields() {
  static const std::vector<Field<PointsInfo>> fields = {
      req("totalPoints", &PointsInfo::total_points), req("availablePoints", &PointsInfo::available_points),
      req("usedPoints", &PointsInfo::used_points),   req("checkedInToday", &PointsInfo::checked_in_today),
      req("todayPoints", &PointsInfo::today_points), req("isWeekend", &PointsInfo::is_weekend),
      req("streakDays", &PointsInfo::streak_days),   req("checkInCount", &PointsInfo::check_in_count),
      req("rewards", &PointsInfo::rewards),
  };
  return fields;
}

}  // namespace

template <>
Result<AccountInfo> from_json<AccountInfo>(const Value& v) {
  static const std::vector<Field<AccountInfo>> fields = {
      req("account", &AccountInfo::account),
      req("phoneMasked", &AccountInfo::phone_masked),
      opt("entitlementUntil", &AccountInfo::entitlement_until),
      opt("benefitNote", &AccountInfo::benefit_note),
  };
  return read_record(v, "AccountInfo", fields);
}

template <>
Result<ProbeTarget> from_json<ProbeTarget>(const Value& v) {
  static const std::vector<Field<ProbeTarget>> fields = {
      req("host", &ProbeTarget::host),
      req("port", &ProbeTarget::port),
      dflt("label", &ProbeTarget::label),
  };
  return read_record(v, "ProbeTarget", fields);
}

template <>
Result<RewardItem> from_json<RewardItem>(const Value& v) {
  static const std::vector<Field<RewardItem>> fields = {
      req("id", &RewardItem::id),
      req("title", &RewardItem::title),
      req("pointsRequired", &RewardItem::points_required),
      req("stock", &RewardItem::stock),
      opt("category", &RewardItem::category),
  };
  return read_record(v, "RewardItem", fields);
}

template <>
Result<PointsInfo> from_json<PointsInfo>(const Value& v) {
  return read_record(v, "PointsInfo", points_fields());
}

template <>
Result<CheckInResult> from_json<CheckInResult>(const Value& v) {
  if (!v.is_object()) return invalid_type(v, "struct CheckInResult");
  CheckInResult out;
  bool have_awarded = false, have_already = false;
  Object rest;  // the flattened PointsInfo members, in document order
  for (const auto& [key, value] : v.as_object()) {
    if (key == "awarded") {
      if (have_awarded) return duplicate_field(key);
      have_awarded = true;
      auto r = from_json<double>(value);
      if (!r) return std::move(r).take_error();
      out.awarded = *r;
    } else if (key == "already") {
      if (have_already) return duplicate_field(key);
      have_already = true;
      auto r = from_json<bool>(value);
      if (!r) return std::move(r).take_error();
      out.already = *r;
    } else {
      rest.emplace_back(key, value);
    }
  }
  if (!have_awarded) return missing_field("awarded");
  if (!have_already) return missing_field("already");
  auto points = read_record(Value(std::move(rest)), "PointsInfo", points_fields(), /*array_form=*/false);
  if (!points) return std::move(points).take_error();
  out.points = std::move(*points);
  return out;
}

template <>
Result<Features> from_json<Features>(const Value& v) {
  static const std::vector<Field<Features>> fields = {
      dflt("optimize", &Features::optimize, true),
      dflt("booking", &Features::booking, true),
      dflt("checkin", &Features::checkin, true),
      dflt("installer", &Features::installer, true),
  };
  return read_record(v, "Features", fields);
}

template <>
Result<Maintenance> from_json<Maintenance>(const Value& v) {
  static const std::vector<Field<Maintenance>> fields = {
      dflt("enabled", &Maintenance::enabled, false),
      dflt("message", &Maintenance::message, std::string()),
  };
  return read_record(v, "Maintenance", fields);
}

template <>
Result<BookRequest> from_json<BookRequest>(const Value& v) {
  static const std::vector<Field<BookRequest>> fields = {
      req("slotId", &BookRequest::slot_id),
      req("childName", &BookRequest::child_name),
      req("childAccount", &BookRequest::child_account),
      req("contactPhone", &BookRequest::contact_phone),
      req("method", &BookRequest::method),
  };
  return read_record(v, "BookRequest", fields);
}

}  // namespace ovix::json
