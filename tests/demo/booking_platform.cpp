/*
 * Plays the booking site from memory: one State holds lessons, login token, card balance, bookings
 * and orders, and serve registers the routes that read and change it. A free lesson or a card
 * payment is booked in one request. A gateway payment takes two: create stores a pending order,
 * and a POST to its pay page makes the booking after checking the place again. Handlers log the
 * request first and then hold the State mutex while they use the State, whose methods do no
 * locking themselves.
 */
#include "booking_platform.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace ovix::demo {

namespace {

using Clock = std::chrono::steady_clock;

// Compared with the active bookings, so cancelling one frees a turn. The refusal text repeats the
// 3.
constexpr int kWeeklyLimit = 3;
// An unpaid order lapses after this long, as the application tells the user it will.
constexpr auto kOrderLife = std::chrono::minutes(15);

struct Slot {
  std::int64_t id;
  int day;
  std::string start;
  std::string end;
  std::string title;
  std::string tier;
  int capacity;
  int taken;         // places other families hold
  std::int64_t fee;  // fen; 0: free
};

// Next week's lessons. Fees are the tiers' prices; the full Wednesday lesson is never offered.
std::vector<Slot> sample_slots() {
  return {
      {201, 1, "19:00:00", "19:45:00", "周一外教带玩", "native_free", 12, 5, 0},
      {205, 2, "19:30:00", "20:20:00", "周二外教带玩", "native", 6, 2, 3900},
      {202, 3, "18:30:00", "19:15:00", "周三开口场", "beginner", 10, 10, 3000},
      {206, 4, "18:30:00", "19:20:00", "周四开口场", "beginner", 10, 4, 3000},
      {203, 5, "20:00:00", "20:45:00", "周五沉浸场", "immersion", 8, 3, 5900},
      {204, 6, "10:00:00", "11:00:00", "周六社区联机", "", 30, 12, 0},
  };
}

// N made-up lessons, all on Monday, for measuring long lists.
std::vector<Slot> many_slots(std::size_t n) {
  static const char* tiers[] = {"native_free", "beginner", "immersion", ""};
  static const std::int64_t fees[] = {0, 3000, 5900, 0};
  std::vector<Slot> out;
  for (std::size_t i = 0; i < n; ++i) {
    char start[16];
    // Starts step by a minute from 08:00 and wrap after 14 hours: i = 75 gives 09:15, and i = 840
    // is 08:00 again.
    std::snprintf(start, sizeof start, "%02zu:%02zu:00", 8 + i / 60 % 14, i % 60);
    // tiers and fees share an index, so a tier keeps its price. taken is 0 to 11 of 12, so each
    // lesson starts with a free place.
    out.push_back({static_cast<std::int64_t>(10'000 + i), 1, start, "23:00:00",
                   "演示场次 " + std::to_string(i + 1), tiers[i % 4], 12, static_cast<int>(i % 12),
                   fees[i % 4]});
  }
  return out;
}

// Monday of next week, as the platform names weeks: every demo lesson lies ahead, so there is
// always something to book, whatever the day.
std::string next_monday() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  // (tm_wday + 6) % 7 counts the days since Monday, so ahead is 1 to 7: Sunday gives 7 - 6 = 1,
  // Wednesday 7 - 2 = 5, and Monday 7 - 0 = 7, a week on rather than today.
  int ahead = 7 - (tm.tm_wday + 6) % 7;
  now += static_cast<std::time_t>(ahead) * 86400;
  ::localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

struct Child {
  std::string name;
  std::string account;
  std::string phone;
};

// A free booking has paid 0 and an empty out_trade_no; the cancel route tells free from paid by
// that 0.
struct Booking {
  std::int64_t id;
  std::int64_t slot_id;
  Child child;
  std::string pay_type;  // "free", "wallet", "alipay", "wxpay"
  std::int64_t paid;     // fen
  std::string out_trade_no;
};

// Only a pending order changes status; paid, cancelled and expired are final. A card payment is
// stored as paid from the start.
struct Order {
  std::string out_trade_no;
  std::int64_t slot_id;
  Child child;
  std::string pay_type;  // "wallet", "alipay", "wxpay"
  std::int64_t amount;   // fen
  std::string status;    // "pending", "paid", "cancelled", "expired"
  Clock::time_point created;
};

Reply error(int status, const char* text) {
  return Reply::json(status, dump(obj({{"error", Value(text)}})));
}

std::string provider_of(const std::string& pay_type) {
  return pay_type == "wxpay" ? "微信支付" : "支付宝";
}

// (day + 6) % 7 turns 1 for Monday into index 0, and substr drops the seconds: lesson 202 reads
// "周三开口场 · 周三 18:30".
std::string lesson_of(const Slot& s) {
  static const char* days[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
  return s.title + " · " + days[(s.day + 6) % 7] + " " + s.start.substr(0, 5);
}

}  // namespace

// The methods expect the caller to hold mu and must not lock it themselves, as std::mutex is not
// recursive. slots is filled by the constructor and then left alone, which keeps pointers from
// find_slot valid.
struct BookingPlatform::State {
  std::mutex mu;
  std::vector<Slot> slots;
  std::string token = "bk-" + random_hex(24);
  std::string site_base;
  std::int64_t balance = 8850;    // fen
  std::vector<Booking> bookings;  // active ones, in the order they were made
  std::map<std::string, Order> orders;
  std::int64_t next_booking = 9001;
  int next_order = 1;

  const Slot* find_slot(std::int64_t id) const {
    for (const auto& s : slots)
      if (s.id == id) return &s;
    return nullptr;
  }
  const Booking* booking_of_slot(std::int64_t slot_id) const {
    for (const auto& b : bookings)
      if (b.slot_id == slot_id) return &b;
    return nullptr;
  }
  int booked_count(const Slot& s) const { return s.taken + (booking_of_slot(s.id) ? 1 : 0); }

  std::string new_order_number() {
    char buf[48];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(buf, sizeof buf, "DEMO%Y%m%d", &tm);
    // The counter does not restart at midnight, so numbers stay unique within a run: the first
    // order ends in 1001, the next in 1002.
    return buf + std::to_string(1000 + next_order++);
  }

  // No timer runs: a pending order past its life turns expired only when it is looked up here, so
  // read orders through this method and not straight from the map. nullptr means no such order.
  Order* order(const std::string& no) {
    auto it = orders.find(no);
    if (it == orders.end()) return nullptr;
    Order& o = it->second;
    if (o.status == "pending" && Clock::now() - o.created > kOrderLife) o.status = "expired";
    return &o;
  }

  // Why this slot cannot be booked now, if it cannot.
  std::optional<Reply> refusal(const Slot& s) const {
    // Checked first, so a user who took the last place hears this and not that the lesson is full.
    if (booking_of_slot(s.id)) return error(409, "你已经预约了这个场次。");
    if (booked_count(s) >= s.capacity) return error(409, "这个场次已经约满了。");
    if (static_cast<int>(bookings.size()) >= kWeeklyLimit)
      return error(403, "本周预约已达上限（每周最多 3 次）。");
    return std::nullopt;
  }

  // Reads and checks a booking request: the slot, the promise and the child's details.
  std::optional<Reply> read_request(const RecordedRequest& r, const Slot*& slot, Child& child,
                                    bool paid) const {
    // nullopt means the request may go ahead, and then slot is not null and child is filled. paid
    // tells which kind of route is asking, not whether money has moved.
    auto body = parse_body(r);
    const Value* id = body ? body->find("slot_id") : nullptr;
    if (!id || !id->is_int()) return error(400, "请求里缺少场次。");
    slot = find_slot(id->as_int());
    if (!slot) return error(404, "场次不存在。");
    const Value* promise = body->find("promise_accepted");
    if (!promise || !promise->is_bool() || !promise->as_bool())
      return error(400, "请先阅读并同意《在线联机承诺书》。");
    // text_of gives an empty string for a missing or non-string member, so a phone sent as a
    // number is refused below.
    child = {text_of(*body, "child_name"), text_of(*body, "child_account"), text_of(*body, "contact_phone")};
    if (child.name.empty() || child.account.empty() || child.phone.empty())
      return error(400, "孩子姓名、账户和联系电话都要填写。");
    // Route and fee must agree both ways, so a lesson with a fee cannot be booked through the free
    // route.
    if (paid && slot->fee == 0) return error(400, "这个场次是免费的，无需支付。");
    if (!paid && slot->fee != 0) return error(400, "这个场次需要付费，请选择支付方式。");
    return refusal(*slot);
  }

  // Checks nothing: callers run refusal first, under the same lock. The reference holds only until
  // bookings next changes.
  Booking& add_booking(std::int64_t slot_id, Child child, std::string pay_type, std::int64_t paid,
                       std::string out_trade_no) {
    bookings.push_back(
        {next_booking++, slot_id, std::move(child), std::move(pay_type), paid, std::move(out_trade_no)});
    return bookings.back();
  }

  PayPage page_of(const Order& o) const {
    const Slot* s = find_slot(o.slot_id);
    return {o.out_trade_no, provider_of(o.pay_type), s ? lesson_of(*s) : std::string(), yuan_text(o.amount),
            o.status};
  }
};

BookingPlatform::BookingPlatform(std::optional<std::size_t> slot_count) : state_(std::make_unique<State>()) {
  // Tests whether a count was given, not its value: a count of 0 gives no lessons rather than the
  // samples.
  state_->slots = slot_count ? many_slots(*slot_count) : sample_slots();
}
BookingPlatform::~BookingPlatform() = default;

void BookingPlatform::serve(FakeServer& s, Recorder& rec) {
  // The handlers keep references to the State and to rec, so both must live as long as s can call
  // them. The base URL is read once, here, so it must be settled before this call.
  State& d = *state_;
  d.site_base = s.base_url();
  // Logs the request and tells whether it carries the current token. It locks mu for the
  // comparison, so a handler must call it before taking the lock itself, or it would deadlock.
  auto authed = [&d, &rec](const RecordedRequest& r) {
    auto h = r.header("authorization");
    std::string auth = "none";
    if (h) {
      std::lock_guard lock(d.mu);
      auth = *h == "Bearer " + d.token ? "valid" : "other";
    }
    rec.record("booking", r, auth);
    return auth == "valid";
  };
  auto refused = [] { return error(401, "登录已失效"); };

  for (const char* page : {"/", "/quick", "/promise"}) {
    s.on("GET", page, [&rec](const RecordedRequest& r) {
      rec.record("booking", r, "none");
      return Reply::text(200, site_page(), "text/html; charset=utf-8");
    });
  }
  // authed runs only for its log entry here; the report is accepted with or without a login.
  s.on("POST", "/demo/site-report", [=](const RecordedRequest& r) {
    authed(r);
    return Reply::json(200, R"({"ok":true})");
  });

  // The platform's login lapses: the token issued so far is refused, and the next login gets a new one.
  s.on("POST", "/demo/expire-login", [&d, &rec](const RecordedRequest& r) {
    rec.record("booking", r, "none");
    std::lock_guard lock(d.mu);
    // Only the token is replaced; bookings, orders and balance live on.
    d.token = "bk-" + random_hex(24);
    return Reply::json(200, R"({"ok":true})");
  });
  // Hands out the current token and makes no new one, so a second login leaves the first one
  // working.
  s.on("POST", "/api/auth/login", [&d, &rec](const RecordedRequest& r) {
    rec.record("booking", r, "none");
    auto body = parse_body(r);
    if (!body || text_of(*body, "email") != kAccount || !is_demo_phone(text_of(*body, "phone")))
      return error(401, "邮箱或手机号不正确");
    std::lock_guard lock(d.mu);
    return Reply::json(200, dump(obj({{"token", Value(d.token)}})));
  });

  s.on("GET", "/api/bookings/active-week", [&rec](const RecordedRequest& r) {
    rec.record("booking", r, r.header("authorization") ? "other" : "none");
    return Reply::json(200, dump(obj({{"week_start", Value(next_monday())}})));
  });

  s.on("GET", "/api/bookings/slots", [=, &d](const RecordedRequest& r) {
    bool ok = authed(r);
    // A visitor without the header may see the lessons, but a header with a wrong token gets a 401
    // and not the visitor's view.
    if (r.header("authorization") && !ok) return refused();
    Value list = Value::array();
    Value mine = Value::array();
    std::lock_guard lock(d.mu);
    // Only the active week has lessons.
    if (r.target.find("week_start=" + next_monday()) != std::string::npos) {
      for (const auto& slot : d.slots)
        list.push_back(obj({{"id", Value(slot.id)},
                            {"day_of_week", Value(slot.day)},
                            {"start_time", Value(slot.start)},
                            {"end_time", Value(slot.end)},
                            {"title", Value(slot.title)},
                            {"tier", Value(slot.tier)},
                            {"max_capacity", Value(slot.capacity)},
                            {"booked_count", Value(d.booked_count(slot))},
                            {"fee_cny", yuan(slot.fee)}}));
      // A visitor gets no list of bookings, though booked_count above does include the user's
      // place.
      if (ok)
        for (const auto& b : d.bookings)
          mine.push_back(obj({{"slot_id", Value(b.slot_id)}, {"is_mine", Value(true)}}));
    }
    return Reply::json(200, dump(obj({{"slots", list}, {"bookings", mine}})));
  });

  s.on("GET", "/api/bookings/check-permission", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    std::lock_guard lock(d.mu);
    int count = static_cast<int>(d.bookings.size());
    // The Sunday window is reported as open on any day, so only the count turns can_book off: true
    // at 2 bookings, false at 3.
    return Reply::json(200, dump(obj({{"can_book", Value(count < kWeeklyLimit)},
                                      {"is_sunday", Value(true)},
                                      {"is_in_window", Value(true)},
                                      {"booking_window_label", Value("周日 20:00-22:00")},
                                      {"week_booking_count", Value(count)},
                                      {"weekly_booking_limit", Value(kWeeklyLimit)}})));
  });

  s.on("GET", "/api/wallet", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    std::lock_guard lock(d.mu);
    return Reply::json(
        200, dump(obj({{"summary", obj({{"stored_balance_sum_cny", Value(yuan_text(d.balance))}})}})));
  });

  s.on("POST", "/api/bookings/book", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    std::lock_guard lock(d.mu);
    const Slot* slot = nullptr;
    Child child;
    if (auto no = d.read_request(r, slot, child, false)) return *no;
    const Booking& b = d.add_booking(slot->id, std::move(child), "free", 0, "");
    return Reply::json(200, dump(obj({{"ok", Value(true)}, {"booking_id", Value(b.id)}})));
  });

  s.on("POST", "/api/bookings/payment/wallet-pay", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    std::lock_guard lock(d.mu);
    const Slot* slot = nullptr;
    Child child;
    if (auto no = d.read_request(r, slot, child, true)) return *no;
    // A balance of 8850 covers the 5900 lesson and leaves 2950, which is 50 fen short of a 3000
    // one.
    if (d.balance < slot->fee) return error(400, "储值卡余额不足。");
    // Charge, order and booking happen under one lock, so no other request sees one without the
    // others.
    d.balance -= slot->fee;
    std::string no = d.new_order_number();
    // child is copied here because the booking below moves it away.
    d.orders[no] = {no, slot->id, child, "wallet", slot->fee, "paid", Clock::now()};
    d.add_booking(slot->id, std::move(child), "wallet", slot->fee, no);
    return Reply::json(200, dump(obj({{"out_trade_no", Value(no)},
                                      {"paid_cny", yuan(slot->fee)},
                                      {"balance_remaining_cny", yuan(d.balance)}})));
  });

  // An Alipay or WeChat Pay order; its pay page is /pay/<order> on this server.
  s.on("POST", "/api/bookings/payment/create", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    auto body = parse_body(r);
    std::string pay_type = body ? text_of(*body, "pay_type") : std::string();
    if (pay_type != "alipay" && pay_type != "wxpay") return error(400, "不支持的支付方式。");
    std::lock_guard lock(d.mu);
    const Slot* slot = nullptr;
    Child child;
    if (auto no = d.read_request(r, slot, child, true)) return *no;
    std::string no = d.new_order_number();
    // No booking is made and no place is held yet; that waits for the POST to /pay/. One lesson
    // can have several pending orders, and the first one paid wins.
    d.orders[no] = {no, slot->id, std::move(child), pay_type, slot->fee, "pending", Clock::now()};
    // WeChat Pay hands over its scan page rather than a checkout link.
    return Reply::json(
        200, dump(obj({{"out_trade_no", Value(no)},
                       {pay_type == "wxpay" ? "qrcode" : "payurl", Value(d.site_base + "/pay/" + no)},
                       {"gateway_pay_cny", yuan(slot->fee)},
                       {"fee_cny", yuan(slot->fee)}})));
  });

  s.on_prefix("GET", "/api/bookings/payment/status/", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    std::lock_guard lock(d.mu);
    Order* o = d.order(r.path.substr(std::string_view("/api/bookings/payment/status/").size()));
    if (!o) return error(404, "订单不存在。");
    return Reply::json(200, dump(obj({{"out_trade_no", Value(o->out_trade_no)},
                                      {"status", Value(o->status)},
                                      {"paid", Value(o->status == "paid")}})));
  });

  s.on("POST", "/api/bookings/payment/cancel-order", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    auto body = parse_body(r);
    std::lock_guard lock(d.mu);
    Order* o = body ? d.order(text_of(*body, "out_trade_no")) : nullptr;
    if (!o) return error(404, "订单不存在。");
    if (o->status == "paid") return error(409, "订单已付款，不能取消。");
    // A cancelled or expired order keeps its status and still gets a 200, so the call can be
    // repeated.
    if (o->status == "pending") o->status = "cancelled";
    return Reply::json(200, dump(obj({{"ok", Value(true)}, {"status", Value(o->status)}})));
  });

  // The pay page the default browser opens, and its pay button.
  s.on_prefix("GET", "/pay/", [&d, &rec](const RecordedRequest& r) {
    rec.record("booking", r, "none");
    std::lock_guard lock(d.mu);
    // Drops the five characters of "/pay/". Card orders were paid at once and have no page, so
    // they get a 404 like unknown ones.
    Order* o = d.order(r.path.substr(5));
    if (!o || o->pay_type == "wallet") return Reply::text(404, "订单不存在。", "text/plain; charset=utf-8");
    return Reply::text(200, pay_page(d.page_of(*o)), "text/html; charset=utf-8");
  });
  s.on_prefix("POST", "/pay/", [&d, &rec](const RecordedRequest& r) {
    rec.record("booking", r, "none");
    std::lock_guard lock(d.mu);
    Order* o = d.order(r.path.substr(5));
    if (!o || o->pay_type == "wallet") return Reply::text(404, "订单不存在。", "text/plain; charset=utf-8");
    int status = 200;
    // A pending order holds no place, so refusal has to run again at the moment of payment.
    if (o->status == "pending") {
      const Slot* slot = d.find_slot(o->slot_id);
      if (slot && !d.refusal(*slot)) {
        o->status = "paid";
        d.add_booking(o->slot_id, o->child, o->pay_type, o->amount, o->out_trade_no);
      } else {
        // Taken meanwhile (or the weekly limit reached): the order lapses and nothing is charged.
        o->status = "cancelled";
        status = 409;
      }
    } else if (o->status != "paid") {
      // For cancelled and expired orders. One already paid skips both branches and answers 200, so
      // pressing the button twice books once.
      status = 409;
    }
    return Reply::text(status, pay_page(d.page_of(*o)), "text/html; charset=utf-8");
  });

  s.on("GET", "/api/bookings/my-bookings", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    Value list = Value::array();
    std::lock_guard lock(d.mu);
    for (const auto& b : d.bookings) {
      // Not null: bookings are made only for slots that were found, and slots do not change
      // afterwards.
      const Slot* slot = d.find_slot(b.slot_id);
      list.push_back(
          obj({{"id", Value(b.id)},
               {"week_start", Value(next_monday())},
               {"day_of_week", Value(slot->day)},
               {"start_time", Value(slot->start)},
               {"end_time", Value(slot->end)},
               {"title", Value(slot->title)},
               {"slot_tier", Value(slot->tier)},
               {"fee_cny", yuan(b.paid)},
               {"pay_type", Value(b.pay_type)},
               {"out_trade_no", Value(b.out_trade_no)},
               {"status", Value("booked")},
               {"child_name", Value(b.child.name)},
               {"meeting_url", Value("https://meeting.tencent.com/dm/demo" + std::to_string(slot->id))},
               {"channel_password", Value("1234")}}));
    }
    return Reply::json(200, dump(obj({{"bookings", list}})));
  });

  // A paid booking is cancelled only once the user has seen what comes back: 0.6% stays with
  // the payment channel; a card payment goes back to the card, a gateway one the way it came.
  s.on_prefix("POST", "/api/bookings/cancel/", [=, &d](const RecordedRequest& r) {
    if (!authed(r)) return refused();
    auto body = parse_body(r);
    const Value* confirm = body ? body->find("confirm_refund") : nullptr;
    bool confirmed = confirm && confirm->is_bool() && confirm->as_bool();
    std::string id_text = r.path.substr(std::string_view("/api/bookings/cancel/").size());
    std::lock_guard lock(d.mu);
    // Ids are compared as text, so a path that is no number simply finds nothing and there is no
    // parsing to fail.
    auto it = d.bookings.begin();
    while (it != d.bookings.end() && std::to_string(it->id) != id_text) ++it;
    if (it == d.bookings.end()) return error(404, "预约不存在或已取消。");
    if (it->paid == 0) {
      d.bookings.erase(it);
      return Reply::json(200,
                         dump(obj({{"ok", Value(true)}, {"message", Value("已取消预约，名额已释放。")}})));
    }
    // Adding 500 rounds to the nearest fen: for 3900, 23400 + 500 = 23900 gives 23, so 3877 goes
    // back.
    std::int64_t deduction = (it->paid * 6 + 500) / 1000;
    std::int64_t refund = it->paid - deduction;
    // Nothing has changed yet, so the client can show these amounts and send the request again
    // with confirm_refund true.
    if (!confirmed)
      return Reply::json(400, dump(obj({{"code", Value("REFUND_CONFIRM_REQUIRED")},
                                        {"error", Value("取消付费预约需要先确认退款金额。")},
                                        {"original_fee_cny", yuan(it->paid)},
                                        {"fee_deduction_cny", yuan(deduction)},
                                        {"refund_amount_cny", yuan(refund)}})));
    std::string message;
    if (it->pay_type == "wallet") {
      // Only the card balance is kept here; a gateway refund is just announced. Paying 3900 from
      // 8850 leaves 4950, and the refund makes it 8827.
      d.balance += refund;
      message = "已取消预约，¥" + yuan_text(refund) + " 已退回储值卡。";
    } else {
      message = "已取消预约，¥" + yuan_text(refund) + " 将原路退回" + provider_of(it->pay_type) + "。";
    }
    // Erasing frees the place and the weekly turn. It also invalidates the iterator, so refund and
    // message are worked out before it.
    d.bookings.erase(it);
    return Reply::json(
        200,
        dump(obj({{"ok", Value(true)}, {"message", Value(message)}, {"refund_amount_cny", yuan(refund)}})));
  });
}

}  // namespace ovix::demo
