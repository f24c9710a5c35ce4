#pragma once
// Where the booking credentials are kept, and the internals the transport and login share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "booking/booking.hpp"
#include "platform/credential_store.hpp"

namespace ovix::booking {

// The site init() was given (transport.cpp).
void use_site(Site site);
Site site();

inline constexpr const char* kTokenEntry = "booking-token";
inline constexpr const char* kEmailEntry = "booking-email";

// Counts full disconnects (sign-out); a login that saw another count when it started stores nothing.
std::uint64_t generation();
// Saves only while the count is still `gen`; false when a disconnect came in between.
bool save_if(std::uint64_t gen, const std::string& token, const std::string& email);
// After a 401: forgets the credentials when the held token is still `sent_against`, the one held
// when the refused request was sent (for an anonymous request, whatever was held then).
void forget_refused(const std::optional<std::string>& sent_against);

}  // namespace ovix::booking

namespace ovix::booking {
// Closes the booking-site window if this process opened one (site.cpp).
void close_site_window();
// Forgets which shell opened it (init() calls it).
void forget_site_window();
// Forgets the last pay page (init() calls it).
void forget_last_pay();
}  // namespace ovix::booking
