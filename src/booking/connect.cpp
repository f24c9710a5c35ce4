// Signing in to the booking platform, and the connection started by a sign-in.
#include "api/client.hpp"
#include "booking/answers.hpp"
#include "booking/booking.hpp"
#include "booking/texts.hpp"
#include "booking/transport.hpp"
#include "json/json.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/text.hpp"

namespace ovix::booking {

namespace {

Result<BookingSession> connect_since(Booking& booking, std::uint64_t gen, const std::string& email_in,
                                     const std::string& phone_in) {
  std::string email(text::trim(email_in));
  std::string phone(text::trim(phone_in));
  if (email.empty() || phone.empty()) return fail(std::string(texts::kFillEmailPhone));

  json::Value body = json::Value::object();
  body.set("email", email);
  body.set("login_type", "parent");
  body.set("phone", phone);
  auto req = client(booking.site(), "POST", "/auth/login");
  req.body = json::write(json::sorted(body));
  req.content_type = "application/json";
  // Not through read(): a refused login is an ordinary failure that keeps the held credentials.
  auto response = platform::http::send(req);
  if (auto proxy = api::proxy_failed_text(response)) return fail(std::move(*proxy));
  if (!response.answered()) return fail(std::string(texts::kNotReachable));
  if (response.too_large()) return fail(std::string(texts::kTooLarge));
  auto status =
      static_cast<std::uint16_t>(response.status > 0 && response.status <= 0xFFFF ? response.status : 0);
  json::Value answer;
  if (response.ok()) {
    auto parsed = json::parse(response.body);
    if (parsed) answer = std::move(parsed).value();
  }
  auto token = json::read_lenient<LoginAnswer>(answer).token;
  if (status >= 200 && status <= 299 && token) {
    // A sign-out while the login was on its way: the account is gone, so is this connection.
    if (!booking.save_if(gen, *token, email)) return fail(std::string(texts::kSignInFirst));
    return BookingSession{true, email};
  }
  return fail(platform_error(status, answer));
}

void run_auto_connect(Booking& booking, std::uint64_t gen, const std::string& account,
                      const std::string& phone) {
  auto result = connect_since(booking, gen, account, phone);
  if (!result) log::info("ovix::booking", texts::fill(texts::kAutoConnectFailed, {result.error()}));
}

}  // namespace

Result<BookingSession> connect(const AppHandle& app, const std::string& email, const std::string& phone) {
  Booking& booking = app.state<Booking>();
  return connect_since(booking, booking.generation(), email, phone);
}

void start_auto_connect(const AppHandle& app, std::string account, std::string phone) {
  std::uint64_t gen = app.state<Booking>().generation();
  // The task holds the handle, so the state outlives it.
  runtime::spawn([app, gen, account = std::move(account), phone = std::move(phone)] {
    run_auto_connect(app.state<Booking>(), gen, account, phone);
  });
}

}  // namespace ovix::booking

namespace ovix {

void booking_auto_connect_task(const AppHandle& app, std::string account, std::string phone) {
  auto& booking = app.state<booking::Booking>();
  booking::run_auto_connect(booking, booking.generation(), account, phone);
}

}  // namespace ovix
