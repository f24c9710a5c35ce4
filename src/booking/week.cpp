// The lesson week: slots with their tiers and fees, the booking permission and the balance.
#include <array>
#include <set>

#include "booking/answers.hpp"
#include "booking/booking.hpp"
#include "booking/texts.hpp"
#include "booking/transport.hpp"
#include "platform/text.hpp"

namespace ovix::booking {

namespace {

// A row without a fee_cny leaves the slot's fee absent, which is not the same as a fee of 0.
struct Tier {
  std::string_view key;
  std::string_view label;
  std::optional<double> fee_cny;
};

// The keys must stay lower-case, because normalize_tier folds its input before comparing. The
// array size must follow the rows: with too few rows the remainder would be filled with empty
// keys.
const std::array<Tier, 11> kTiers = {{
    {"beginner", "引导开口场", 30.0},
    {"immersion", "全英文沉浸场", 59.0},
    {"native", "外教带玩", 39.0},
    {"native_free", "免费外教带玩", std::nullopt},
    {"captain", "英文互动小队长", std::nullopt},
    {"summer_speaking_1", "暑期长期开口场(第一期)", 413.0},
    {"summer_speaking_2", "暑期长期开口场(第二期)", 413.0},
    {"native_1v1", "1对1外教", 59.0},
    {"native_1v3", "1对3 外教带玩", 49.0},
    {"native_1v1_teach", "1对1 外教教学", 79.0},
    {"custom_1v1", "定制1对1课程", 79.0},
}};

// An entry without an id is dropped, since the id is what ties a slot to the user's bookings in
// `mine`.
std::optional<BookingSlot> build_slot(const SlotEntry& e, const std::set<std::int64_t>& mine) {
  if (!e.id) return std::nullopt;
  BookingSlot slot;
  slot.id = *e.id;
  slot.tier = e.tier;
  TierMeta meta = tier_meta(slot.tier);
  slot.tier_label = std::move(meta.label);
  slot.fee_cny = meta.fee_cny;
  slot.day_of_week = e.day_of_week;
  slot.start_time = e.start_time;
  slot.end_time = e.end_time;
  slot.title = e.title;
  // A missing count becomes 0, and to_i64 drops a fraction, so 7.9 gives 7.
  slot.capacity = to_i64(e.max_capacity.value_or(0));
  slot.booked = to_i64(e.booked_count.value_or(0));
  slot.mine = mine.count(*e.id) > 0;
  return slot;
}

BookingPermission build_permission(const PermissionAnswer& a) {
  BookingPermission p;
  p.can_book = a.can_book;
  // Both flags must be set: a Sunday outside the window counts as closed.
  p.window_open = a.is_sunday && a.is_in_window;
  p.window_label = a.booking_window_label;
  p.week_count = to_i64(a.week_booking_count.value_or(0));
  // A missing limit falls back to 3, not to 0 as the count does.
  p.week_limit = to_i64(a.weekly_booking_limit.value_or(3));
  return p;
}

}  // namespace

// Trims and lower-cases the text, then looks for it among the keys of kTiers: "Native_1V1" gives
// "native_1v1". Absent, blank and unknown texts all give nullopt.
std::optional<std::string> normalize_tier(const std::optional<std::string>& tier) {
  if (!tier) return std::nullopt;
  std::string t(text::trim(*tier));
  if (t.empty()) return std::nullopt;
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Tier& row : kTiers)
    if (t == row.key) return std::string(row.key);
  // Two further names map onto rows of the table, so "Explorer" gives "immersion" with its label
  // and fee.
  if (t == "starter") return std::string("beginner");
  if (t == "explorer") return std::string("immersion");
  return std::nullopt;
}

// Compares exactly, so the key should already have passed through normalize_tier. An absent or
// unknown key gets the community label and no fee.
TierMeta tier_meta(const std::optional<std::string>& key) {
  if (key)
    for (const Tier& row : kTiers)
      if (*key == row.key) return TierMeta{std::string(row.label), row.fee_cny};
  return TierMeta{std::string(texts::kCommunityLabel), std::nullopt};
}

// Finds the active week, then its slots, then the personal extras. A failure in either of the
// first two steps ends the call with its error; permission and balance are optional, and a failure
// there leaves the field unset.
Result<BookingWeek> week(const AppHandle& app) {
  Booking& booking = app.state<Booking>();
  std::optional<std::string> token;
  if (auto held = booking.load()) token = held->token;

  // Sent without the token, so the held login plays no part in finding the week.
  auto active = get_json(booking, std::nullopt, "/bookings/active-week");
  if (!active) return std::move(active).take_error();
  std::string week_start = json::read_lenient<ActiveWeekAnswer>(*active).week_start;
  if (week_start.empty()) return fail(std::string(texts::kNoCurrentWeek));

  std::string slots_path = "/bookings/slots?week_start=" + escape(week_start);
  auto slots = get_json(booking, token, slots_path, AnswerSize::list);
  // The login was refused and has just been forgotten: the week is public, so ask once more without it.
  if (!slots && slots.error().starts_with(kAuthPrefix))
    slots = get_json(booking, std::nullopt, slots_path, AnswerSize::list);
  if (!slots) return std::move(slots).take_error();
  auto answer = json::read_lenient<SlotsAnswer>(*slots);

  // Collected before the slots are built, because build_slot looks each id up here to set `mine`.
  std::set<std::int64_t> mine;
  for (const SlotBookingEntry& b : answer.bookings)
    if (b.is_mine && b.slot_id) mine.insert(*b.slot_id);

  BookingWeek result;
  result.week_start = week_start;
  for (const SlotEntry& e : answer.slots)
    if (auto slot = build_slot(e, mine)) result.slots.push_back(std::move(*slot));

  // Loaded again because a 401 on the slots request may have dropped the credentials; the week
  // then goes out without the personal fields.
  auto held = booking.load();
  if (!held) return result;
  if (auto perm = get_json(booking, held->token, "/bookings/check-permission"))
    result.permission = build_permission(json::read_lenient<PermissionAnswer>(*perm));
  // Independent of the permission request: either may fail while the other still fills its field.
  if (auto wallet = get_json(booking, held->token, "/wallet"))
    result.balance_cny = json::read_lenient<WalletAnswer>(*wallet).summary.stored_balance_sum_cny;
  return result;
}

}  // namespace ovix::booking
