#pragma once
// The partner booking platform: its login and stored credentials, the lesson week, booking and
// payment, the user's bookings, meeting links and the booking-site window.
//
// Every failure is one user-facing text. A text that begins with kAuthPrefix means the platform
// login is missing or was lost; the page then offers to connect again.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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
};

// ---- credentials (credentials.cpp)

// Chooses the credential store and its service name (the application identifier) and the site,
// and resets the module's process state (credentials, last pay page, site window) to the start
// state. Set-up calls it once:
//   booking::init(platform::system_credential_store(), shell.identifier(), site);
// Before it is called there is no store: nothing is read and writes fail (memory still works).
void init(std::shared_ptr<platform::CredentialStore> store, std::string service, Site site = {});

// The held credentials; the first call of the process reads the credential store, and callers
// that arrive meanwhile wait for that read.
std::optional<Credentials> load();
// Replaces the held credentials, in memory and in the store.
void save(const std::string& token, const std::string& email);
// Forgets the credentials (memory and store) and closes the booking-site window. Sign-out calls it;
// a connection that was on its way when it ran stores nothing.
void disconnect();
// The token held in memory; never reads the store.
std::optional<std::string> memory_token();
// Forgets the credentials (memory and store) while the token held is still `held` (or, for none,
// while none is held), and then closes the booking-site window; a connection on its way still
// stores its result. For a sign-out that a newer sign-in overtook: the old credentials go, the new
// sign-in's connection stays.
void forget_if_held(const std::optional<std::string>& held);

// ---- login (connect.cpp)

// Trims both, signs in to the platform and stores the credentials.
Result<BookingSession> connect(const std::string& email, const std::string& phone);
// The connection started by a successful sign-in: runs connect() on the task pool and only logs a
// failure. Call it right after the sign-in is stored: a sign-out after this call and before the
// connection ends keeps the result from being stored.
void start_auto_connect(std::string account, std::string phone);

// The booking_session answer: from memory when it knows, else after the first read of the store.
BookingSession session();
// The same from memory only, never waiting for the store: none while the first read of the
// process is still to come or under way.
std::optional<BookingSession> known_session();

// ---- base URL and site window (site.cpp)

// The base that the value of OVIX_BOOKING_SITE gives (none: unset): the value without its trailing
// slashes when it is valid text and not blank, else the built-in origin.
std::string site_base(const std::optional<std::string>& value);
// The page URL for a site-relative path, or "只能打开约课平台的页面。".
Result<std::string> site_url(const std::string& path);
// The single-sign-on script run at document start of every page of the site window.
std::string site_login_script();
Result<void> open_site(const AppHandle& app, const std::string& path);

// ---- lesson week (week.cpp)

std::optional<std::string> normalize_tier(const std::optional<std::string>& tier);
struct TierMeta {
  std::string label;
  std::optional<double> fee_cny;
};
TierMeta tier_meta(const std::optional<std::string>& key);
Result<BookingWeek> week();

// ---- booking and payment (payment.cpp)

Result<BookResult> book(const BookRequest& req);
Result<PayStatus> pay_status(const std::string& out_trade_no);
Result<void> cancel_order(const std::string& out_trade_no);
Result<void> open_pay(const std::string& out_trade_no, const std::string& url);
Result<void> reopen_pay(const std::string& out_trade_no);
// Hands the URL to the default browser without waiting: /usr/bin/open in the product's macOS terms,
// the desktop's opener (platform/opener.hpp) here.
Result<void> spawn_open(const std::string& url);

// ---- my bookings and meeting links (mine.cpp)

Result<std::vector<MyBooking>> mine();
Result<CancelResult> cancel(std::int64_t id, bool confirm_refund);
bool is_meeting_link(std::string_view url);
Result<void> open_meeting(const std::string& url);

}  // namespace ovix::booking

namespace ovix {
// Runs booking::connect for a fresh sign-in and waits for it; failures are logged at info level.
void booking_auto_connect_task(std::string account, std::string phone);
}  // namespace ovix
