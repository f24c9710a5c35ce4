#pragma once
// The demo of the partner booking platform: its login, the next week's lesson slots, bookings
// free or paid (stored-value card, or an Alipay / WeChat Pay order paid on a pay page served here),
// payment status, cancelling orders and bookings with refunds, the user's bookings, and the
// website's pages. Everything starts empty at each run and follows what the user does.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "demo.hpp"

namespace ovix::demo {

class BookingPlatform {
 public:
  // With a count, that many made-up lessons (all on Monday) instead of the samples.
  explicit BookingPlatform(std::optional<std::size_t> slot_count = std::nullopt);
  ~BookingPlatform();
  BookingPlatform(const BookingPlatform&) = delete;
  BookingPlatform& operator=(const BookingPlatform&) = delete;

  // Routes the platform on `s`; its pay pages are linked under the server's own base URL.
  void serve(FakeServer& s, Recorder& rec);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The website's page (/, /quick, /promise): it reports what it could reach to /demo/site-report.
std::string site_page();
// The pay page of one order: its pay button while the order waits, else what became of it.
struct PayPage {
  std::string order;
  std::string provider;  // "支付宝" or "微信支付"
  std::string lesson;    // what is being paid for
  std::string amount;    // "30.00"
  std::string status;    // "pending", "paid", "cancelled", "expired"
};
std::string pay_page(const PayPage& page);

}  // namespace ovix::demo
