// The user's bookings, their cancellation with the platform's refund confirmation, and meeting links.
#include "base/utf8.hpp"
#include "booking/answers.hpp"
#include "booking/booking.hpp"
#include "booking/texts.hpp"
#include "booking/transport.hpp"
#include "booking/url.hpp"
#include "platform/text.hpp"

namespace ovix::booking {

namespace {

// Tencent Meeting's web domains, domestic then international.
constexpr std::string_view kMeetingDomains[] = {"meeting.tencent.com", "voovmeeting.com"};

// An entry without an id is left out of the list, since cancel() addresses a booking by its id.
std::optional<MyBooking> build_booking(const BookingEntry& e) {
  if (!e.id) return std::nullopt;
  MyBooking b;
  b.id = *e.id;
  b.week_start = e.week_start;
  b.day_of_week = e.day_of_week;
  b.start_time = e.start_time;
  b.end_time = e.end_time;
  b.title = e.title;
  b.tier_label = e.tier_label_zh ? *e.tier_label_zh : tier_meta(e.slot_tier).label;
  // A fee of zero or less is left absent.
  if (e.fee_cny && *e.fee_cny > 0) b.fee_cny = e.fee_cny;
  b.child_name = e.child_name;
  b.meeting_url = e.meeting_url;
  b.channel_password = e.channel_password;
  return b;
}

// The character before the suffix must be a dot. For us.meeting.tencent.com (22 characters against
// 19) index 2 is a dot, so it matches; xmeeting.tencent.com has an x at index 0 and does not.
bool ends_with_domain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// Anything a browser would read differently from us: white space, controls, backslashes.
bool has_unsafe_char(std::string_view url) {
  // ASCII is settled byte by byte; longer sequences are decoded so that Unicode white space and
  // the controls 0x80 to 0x9F are caught too. A length of 0 has to return, as i would otherwise
  // stop advancing.
  for (std::size_t i = 0; i < url.size();) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c == 0x7F || c == '\\') return true;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Bytes that are not UTF-8 a browser would read as U+FFFD.
    char32_t cp;
    std::size_t len = utf8::decode(url, i, cp);
    if (len == 0 || text::is_white_space(cp) || (cp >= 0x80 && cp <= 0x9F)) return true;
    i += len;
  }
  return false;
}

}  // namespace

Result<std::vector<MyBooking>> mine(const AppHandle& app) {
  Booking& booking = app.state<Booking>();
  auto held = booking.load();
  if (!held) return fail(std::string(texts::kNotConnected));
  auto answer = get_json(booking, held->token, "/bookings/my-bookings", AnswerSize::list);
  if (!answer) return std::move(answer).take_error();
  std::vector<MyBooking> list;
  for (const BookingEntry& e : json::read_lenient<MyBookingsAnswer>(*answer).bookings)
    if (auto b = build_booking(e)) list.push_back(std::move(*b));
  return list;
}

// May take two calls. If the platform wants the refund confirmed, the result is not done and
// carries the platform's text and the fee figures; a second call with confirm_refund true gives
// the consent.
Result<CancelResult> cancel(const AppHandle& app, std::int64_t id, bool confirm_refund) {
  Booking& booking = app.state<Booking>();
  auto held = booking.load();
  if (!held) return fail(std::string(texts::kNotConnected));
  json::Value body = json::Value::object();
  body.set("confirm_refund", confirm_refund);
  auto reply = post_json(booking, held->token, "/bookings/cancel/" + std::to_string(id), body);
  if (!reply) return std::move(reply).take_error();
  auto answer = json::read_lenient<CancelAnswer>(reply->body);
  // post_json() passes a 400 through with its body, so this one can be told apart before the
  // general error at the end.
  if (reply->status == 400 && answer.code == "REFUND_CONFIRM_REQUIRED")
    return CancelResult{false,
                        platform_error(400, reply->body),
                        true,
                        answer.original_fee_cny,
                        answer.fee_deduction_cny,
                        answer.refund_amount_cny};
  if (reply->status >= 200 && reply->status <= 299) {
    CancelResult done;
    done.done = true;
    done.message = answer.message.value_or(std::string(texts::kCancelled));
    return done;
  }
  return fail(platform_error(reply->status, reply->body));
}

// The scheme must be lower-case https. A port stays part of the host text and so fails the domain
// test.
bool is_meeting_link(std::string_view url) {
  if (!url.starts_with("https://") || has_unsafe_char(url)) return false;
  std::string_view rest = url.substr(8);
  std::string host(rest.substr(0, rest.find_first_of("/?#")));
  // User information ("a@b") would send the browser somewhere the host test never saw.
  if (host.find('@') != std::string::npos) return false;
  // Host names ignore case, and kMeetingDomains is in lower case.
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view domain : kMeetingDomains)
    if (ends_with_domain(host, domain)) return true;
  return false;
}

// The check is repeated here on the very text that is handed to the browser.
Result<void> open_meeting(const std::string& url) {
  if (!is_meeting_link(url)) return fail(std::string(texts::kNotMeeting));
  return spawn_open(url);
}

}  // namespace ovix::booking
