// Booking a slot and settling its payment: free, from the stored-value card, or through a pay
// page opened in the default browser.
#include <charconv>
#include <cmath>

#include "booking/answers.hpp"
#include "booking/booking.hpp"
#include "booking/texts.hpp"
#include "booking/transport.hpp"
#include "booking/url.hpp"
#include "platform/opener.hpp"
#include "platform/text.hpp"

namespace ovix::booking {

namespace {

bool is_2xx(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

// Compares case as written, so an upper-case scheme does not pass.
bool http_prefix(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

// Two decimals, fixed point, with a decimal point whatever the process locale (the shell sets
// it from the environment); the non-finite values as the user would read them.
std::string money(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The largest double has 309 digits before the point; with sign, point and two decimals that
  // makes 313 characters. 12.5 comes out as 12.50.
  char buf[400];  // the widest finite double in fixed form fits
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::string(buf, res.ptr);
}

// The first field in this order that holds an http(s) URL wins; empty fields and other schemes are
// passed over.
std::optional<std::string> pay_url(const GatewayPayAnswer& answer) {
  for (const std::string* url : {&answer.payurl, &answer.jump_url, &answer.qrcode, &answer.submit_url})
    if (http_prefix(*url)) return *url;
  return std::nullopt;
}

}  // namespace

// Only the latest order is kept: remembering a second one makes pay_page() answer nothing for the
// first.
void Booking::remember_pay(const std::string& out_trade_no, const std::string& url) {
  std::lock_guard lock(last_pay_mu_);
  last_pay_ = LastPay{out_trade_no, url};
}

std::optional<std::string> Booking::pay_page(const std::string& out_trade_no) const {
  std::lock_guard lock(last_pay_mu_);
  if (last_pay_ && last_pay_->out_trade_no == out_trade_no) return last_pay_->url;
  return std::nullopt;
}

// Posts to the path of the chosen method and reads the reply by that method. Free and card
// bookings are complete on a 2xx reply; a gateway order returns false as its first field, with the
// out_trade_no that pay_status() and cancel_order() take.
Result<BookResult> book(const AppHandle& app, const BookRequest& req) {
  Booking& booking = app.state<Booking>();
  auto held = booking.load();
  if (!held) return fail(std::string(texts::kNotConnected));
  std::string child_name(text::trim(req.child_name));
  std::string child_account(text::trim(req.child_account));
  std::string contact_phone(text::trim(req.contact_phone));
  // The trimmed copies are both tested and sent, so a field of blanks counts as empty and no
  // request goes out.
  if (child_name.empty() || child_account.empty() || contact_phone.empty())
    return fail(std::string(texts::kFillChild));

  json::Value body = json::Value::object();
  body.set("child_account", child_account);
  body.set("child_name", child_name);
  body.set("contact_phone", contact_phone);
  body.set("promise_accepted", true);
  body.set("slot_id", req.slot_id);

  // The method picks the endpoint, and only gateway orders carry pay_type. An unknown method fails
  // here, before anything is sent.
  std::string path;
  if (req.method == "free") {
    path = "/bookings/book";
  } else if (req.method == "wallet") {
    path = "/bookings/payment/wallet-pay";
  } else if (req.method == "alipay" || req.method == "wxpay") {
    body.set("pay_type", req.method);
    path = "/bookings/payment/create";
  } else {
    return fail(texts::fill(texts::kUnsupportedMethod, {req.method}));
  }

  auto reply = post_json(booking, held->token, path, body);
  if (!reply) return std::move(reply).take_error();
  if (!is_2xx(reply->status)) return fail(platform_error(reply->status, reply->body));
  if (req.method == "free") return BookResult{true, std::string(texts::kBooked), std::nullopt, std::nullopt};

  if (req.method == "wallet") {
    auto paid = json::read_lenient<WalletPayAnswer>(reply->body);
    // The text with amounts needs both figures; with either missing, the plain one is used.
    // money() formats them first, because fill() inserts text as it is: 80 paid and 120.5 left
    // read 80.00 and 120.50.
    std::string message =
        paid.paid_cny && paid.balance_remaining_cny
            ? texts::fill(texts::kWalletBooked, {money(*paid.paid_cny), money(*paid.balance_remaining_cny)})
            : std::string(texts::kBooked);
    return BookResult{true, std::move(message), paid.out_trade_no, paid.paid_cny};
  }

  auto order = json::read_lenient<GatewayPayAnswer>(reply->body);
  auto url = pay_url(order);
  if (!url) return fail(std::string(texts::kNoPayUrl));
  // The amount due at the gateway is preferred; fee_cny is used when the reply lacks it.
  auto amount = order.gateway_pay_cny ? order.gateway_pay_cny : order.fee_cny;
  auto opened = open_pay(app, order.out_trade_no, *url);
  if (!opened) return std::move(opened).take_error();
  return BookResult{false, std::string(texts::kPayOpened), order.out_trade_no, amount};
}

Result<void> open_pay(const AppHandle& app, const std::string& out_trade_no, const std::string& url) {
  // The platform's text goes to the system's opener: it must be a plain http(s) URL, nothing looser.
  if (!http_prefix(url) || !parse_http_url(url)) return fail(std::string(texts::kBadPayUrl));
  // Remembered before the browser is started, so reopen_pay() can still find the page if the
  // launch fails.
  app.state<Booking>().remember_pay(out_trade_no, url);
  return spawn_open(url);
}

// open_pay() checks a URL before remembering it, so it is not parsed again. An order that has
// since been replaced by a newer one gives the "page gone" error.
Result<void> reopen_pay(const AppHandle& app, const std::string& out_trade_no) {
  auto url = app.state<Booking>().pay_page(out_trade_no);
  if (!url) return fail(std::string(texts::kPayPageGone));
  return spawn_open(*url);
}

// Success means that the opener reported no error, not that the page has loaded or been paid.
Result<void> spawn_open(const std::string& url) {
  auto started = opener::open(url);
  if (!started) return fail(texts::fill(texts::kOpenBrowserFailed, {started.error()}));
  return {};
}

// The order number becomes a path segment, so it is escaped: a slash in it would otherwise change
// the endpoint.
Result<PayStatus> pay_status(const AppHandle& app, const std::string& out_trade_no) {
  Booking& booking = app.state<Booking>();
  auto held = booking.load();
  if (!held) return fail(std::string(texts::kNotConnected));
  auto answer = get_json(booking, held->token, "/bookings/payment/status/" + escape(out_trade_no));
  if (!answer) return std::move(answer).take_error();
  auto status = json::read_lenient<PayStatusAnswer>(*answer);
  return PayStatus{std::move(status.status), status.paid};
}

// The platform is asked to withdraw first and for the status second, so a payment that got in
// before the withdrawal is seen. If the status query itself fails, the accepted withdrawal still
// counts as success.
Result<void> cancel_order(const AppHandle& app, const std::string& out_trade_no) {
  Booking& booking = app.state<Booking>();
  auto held = booking.load();
  if (!held) return fail(std::string(texts::kNotConnected));
  json::Value body = json::Value::object();
  body.set("out_trade_no", out_trade_no);
  auto reply = post_json(booking, held->token, "/bookings/payment/cancel-order", body);
  if (!reply) return std::move(reply).take_error();
  if (!is_2xx(reply->status)) return fail(platform_error(reply->status, reply->body));
  // The user may have paid since the last poll; a paid order is not reported as withdrawn.
  if (auto status = pay_status(app, out_trade_no); status && status->paid)
    return fail(std::string(texts::kOrderAlreadyPaid));
  return {};
}

}  // namespace ovix::booking
