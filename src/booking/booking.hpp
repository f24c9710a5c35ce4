#pragma once
// The partner booking platform: its login and stored credentials, the lesson week, booking and
// payment, the user's bookings, meeting links and the booking-site window.
//
// Every failure is one user-facing text. A text that begins with kAuthPrefix means the platform
// login is missing or was lost; the page then offers to connect again.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "platform/credential_store.hpp"
#include "types/records.hpp"

namespace ovix::booking {

inline constexpr std::string_view kAuthPrefix = "BOOKING_AUTH:";

struct Credentials {
  std::string token;
  std::string email;  // may be empty when only the token could be read from the store
};

// The built-in base URL: the platform's web origin.
inline constexpr std::string_view kBuiltInOrigin = "https://yueke.qingyuzhixue.com";

// Where the platform is and how every request to it is made.
struct Site {
  std::string base{kBuiltInOrigin};                // site_base of OVIX_BOOKING_SITE
  std::string ca_file;                             // trust store of its certificates; empty: the system's
  std::chrono::milliseconds request_limit{15000};  // every request's time limit (tests shorten it)
  // The most an answer may hold. A record (the login, the current week, a permission, the wallet,
  // a payment, a cancellation) is a few kilobytes, and a quarter of a megabyte leaves it fifty
  // times that. A list (the week's slots, the user's bookings) has one entry of a few hundred
  // bytes per lesson: 4 MiB holds more than ten thousand of them.
  std::size_t record_limit = 256 * 1024;
  std::size_t list_limit = 4 * 1024 * 1024;
  std::shared_ptr<const platform::proxy::Resolver> proxy{};  // which proxy; none: direct
};

// The booking module's process-wide state: where the platform is, the credentials in memory and
// the credential store that keeps them, the last pay page and whether this process opened the
// booking-site window. Set-up makes one, with the store and the service name (the application
// identifier) and the site; everything else starts empty. The operations below reach it through
// app.state<Booking>().
class Booking {
 public:
  Booking(std::shared_ptr<platform::CredentialStore> store, std::string service, Site site = {});
  Booking(const Booking&) = delete;
  Booking& operator=(const Booking&) = delete;

  const Site& site() const { return site_; }

  // ---- credentials (credentials.cpp)

  // The held credentials; the first call reads the credential store, and callers that arrive
  // meanwhile wait for that read.
  std::optional<Credentials> load();
  // Replaces the held credentials, in memory and in the store.
  void save(const std::string& token, const std::string& email);
  // The token held in memory; never reads the store.
  std::optional<std::string> memory_token() const;
  // The booking_session answer: from memory when it knows, else after the first read of the store.
  BookingSession session();
  // The same from memory only, never waiting for the store: none while the first read is still to
  // come or under way.
  std::optional<BookingSession> known_session() const;

  // Counts full disconnects (sign-out); a login that saw another count when it started stores
  // nothing.
  std::uint64_t generation() const;
  // Saves only while the count is still `gen`; false when a disconnect came in between.
  bool save_if(std::uint64_t gen, const std::string& token, const std::string& email);
  // Forgets the credentials (memory and store) and counts a disconnect.
  void forget_all();
  // Forgets the credentials (memory and store) while the token held is still `held` (or, for
  // none, while none is held); answers whether it forgot anything.
  bool forget_held(const std::optional<std::string>& held);

  // ---- the last pay page (payment.cpp)

  void remember_pay(const std::string& out_trade_no, const std::string& url);
  // The URL of the last pay page when it was opened for `out_trade_no`.
  std::optional<std::string> pay_page(const std::string& out_trade_no) const;

  // ---- the booking-site window (site.cpp)

  void site_window_opened();
  bool opened_site_window() const;

 private:
  struct Mem {
    std::optional<std::string> token;
    std::optional<std::string> email;
    bool keychain_tried = false;
    // The read that keychain_tried started has ended, or the entries were deleted: memory now
    // tells the whole truth.
    bool first_read_done = false;
    std::uint64_t generation = 0;
  };
  struct LastPay {
    std::string out_trade_no;
    std::string url;
  };

  void nothing_left_to_read();
  void delete_entries();
  void write_entries(const std::string& token, const std::string& email);

  const Site site_;
  const std::shared_ptr<platform::CredentialStore> store_;
  const std::string service_;

  // Two locks for the credentials, always taken in this order: store_mu_ is held across every
  // credential-store call, so reads, writes and deletions of the entries never interleave; mem_mu_
  // only to copy values. Holding store_mu_ across the first read makes concurrent loads wait for
  // it instead of answering "not connected" while it runs.
  std::mutex store_mu_;
  mutable std::mutex mem_mu_;
  Mem mem_;

  mutable std::mutex last_pay_mu_;
  std::optional<LastPay> last_pay_;

  std::atomic<bool> site_window_opened_{false};
};

// Forgets the credentials (memory and store) and closes the booking-site window with the website's
// data. Sign-out calls it; a connection that was on its way when it ran stores nothing.
void disconnect(const AppHandle& app);
// Forgets the credentials (memory and store) while the token held is still `held` (or, for none,
// while none is held), and then closes the booking-site window with the website's data; a
// connection on its way still stores its result. For a sign-out that a newer sign-in overtook: the
// old credentials go, the new sign-in's connection stays.
void forget_if_held(const AppHandle& app, const std::optional<std::string>& held);

// ---- login (connect.cpp)

// Trims both, signs in to the platform and stores the credentials.
Result<BookingSession> connect(const AppHandle& app, const std::string& email, const std::string& phone);
// The connection started by a successful sign-in: runs connect() on the task pool and only logs a
// failure. Call it right after the sign-in is stored: a sign-out after this call and before the
// connection ends keeps the result from being stored.
void start_auto_connect(const AppHandle& app, std::string account, std::string phone);

// ---- base URL and site window (site.cpp)

// The base that the value of OVIX_BOOKING_SITE gives (none: unset): the value without its trailing
// slashes when it is valid text and not blank, else the built-in origin.
std::string site_base(const std::optional<std::string>& value);
// The page URL for a site-relative path, or "只能打开约课平台的页面。".
Result<std::string> site_url(const AppHandle& app, const std::string& path);
// The single-sign-on script run at document start of every page of the site window.
std::string site_login_script(const AppHandle& app);
Result<void> open_site(const AppHandle& app, const std::string& path);

// ---- lesson week (week.cpp)

std::optional<std::string> normalize_tier(const std::optional<std::string>& tier);
struct TierMeta {
  std::string label;
  std::optional<double> fee_cny;
};
TierMeta tier_meta(const std::optional<std::string>& key);
Result<BookingWeek> week(const AppHandle& app);

// ---- booking and payment (payment.cpp)

Result<BookResult> book(const AppHandle& app, const BookRequest& req);
Result<PayStatus> pay_status(const AppHandle& app, const std::string& out_trade_no);
Result<void> cancel_order(const AppHandle& app, const std::string& out_trade_no);
Result<void> open_pay(const AppHandle& app, const std::string& out_trade_no, const std::string& url);
Result<void> reopen_pay(const AppHandle& app, const std::string& out_trade_no);
// Hands the URL to the default browser without waiting: /usr/bin/open in the product's macOS terms,
// the desktop's opener (platform/opener.hpp) here.
Result<void> spawn_open(const std::string& url);

// ---- my bookings and meeting links (mine.cpp)

Result<std::vector<MyBooking>> mine(const AppHandle& app);
Result<CancelResult> cancel(const AppHandle& app, std::int64_t id, bool confirm_refund);
bool is_meeting_link(std::string_view url);
Result<void> open_meeting(const std::string& url);

}  // namespace ovix::booking

namespace ovix {
// Runs booking::connect for a fresh sign-in and waits for it; failures are logged at info level.
void booking_auto_connect_task(const AppHandle& app, std::string account, std::string phone);
}  // namespace ovix
