#pragma once
// The booking platform's request conventions: a fresh client per request, a 15-second limit, the
// platform's user agent, an optional bearer token, compact sorted JSON bodies, and one error text
// per failure. Paths are relative to base + "/api"; values put into them must be escaped first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "booking/booking.hpp"
#include "json/value.hpp"
#include "ovix_version.hpp"
#include "platform/http.hpp"

namespace ovix::booking {

// The product's macOS client, as the booking platform knows it, from this build too.
inline constexpr std::string_view kUserAgent = "OVIX-Optimizer/" OVIX_VERSION " (Macintosh; macOS)";

struct Reply {
  std::uint16_t status = 0;
  json::Value body;  // null when the body was unreadable or not JSON
};

// What an answer carries, for its size limit (Site::record_limit, Site::list_limit).
enum class AnswerSize { record, list };

// A request with the platform's defaults (the site set-up gave) for base + "/api" + path, taking
// in at most the limit of `answer`.
platform::http::Request client(const Site& site, std::string method, std::string_view path,
                               AnswerSize answer = AnswerSize::record);

// Reads the outcome of a request. A 401 forgets the held credentials when they are still those
// held when it was sent (`sent_against`: its token, or for an anonymous one what was held then).
// An answer past its size limit fails with its own text, whatever the status but 401.
Result<Reply> read(Booking& booking, const platform::http::Response& response,
                   const std::optional<std::string>& sent_against);

// GET: the body of a 2xx answer, else an error text.
Result<json::Value> get_json(Booking& booking, const std::optional<std::string>& token, std::string_view path,
                             AnswerSize answer = AnswerSize::record);
// POST with a bearer token: status and body for any status but 401, else an error text.
Result<Reply> post_json(Booking& booking, const std::string& token, std::string_view path,
                        const json::Value& body);

// The answer's "error" string, else the generic text with the status.
std::string platform_error(std::uint16_t status, const json::Value& body);

// Percent-encodes everything but the unreserved characters, for one path segment or query value.
std::string escape(std::string_view value);

}  // namespace ovix::booking
