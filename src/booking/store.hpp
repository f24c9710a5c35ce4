#pragma once
// Where the booking credentials are kept, and the internals the credentials and the site window
// share.
#include "booking/booking.hpp"

namespace ovix::booking {

inline constexpr const char* kTokenEntry = "booking-token";
inline constexpr const char* kEmailEntry = "booking-email";

// Closes the booking-site window and forgets the website's data (cookies, storage, cache, HTTP
// credentials) if this process opened one (site.cpp).
void close_site_window(const AppHandle& app);

}  // namespace ovix::booking
