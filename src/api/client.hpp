#pragma once
// The service's HTTP API: where it lives, how every request to it is made, and the account check.
//
// Every request builds a new client, makes one attempt, carries "x-ovix-device", carries
// "Authorization: Bearer {}" when a token is given, has a 12-second limit on the whole exchange,
// and never follows a redirect (the bearer header must not reach another origin). The status is
// not judged here: callers read the body whatever it is.
//
// Safety rule on the base: https, or http only for 127.0.0.1, localhost and [::1]. Any other URL
// makes the request fail before any traffic (Failure::refused, status 0), which callers treat as
// a send failure.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "platform/http.hpp"
#include "types/records.hpp"

namespace ovix::api {

inline constexpr std::string_view kBuiltinBase = "https://api.ovix-optimizer.com";
inline constexpr std::chrono::seconds kRequestLimit{12};
inline constexpr std::string_view kDeviceHeader = "x-ovix-device";

// The base that the value of OVIX_API_BASE gives (none: unset): the value exactly as set when it is
// valid text whose trimmed form is not empty, else the built-in base.
std::string api_base(const std::optional<std::string>& value);

// Where the service is and which device asks. The application makes it from its settings.
struct Service {
  std::string base;       // api_base of OVIX_API_BASE
  std::string device_id;  // sent as the device header
  std::string ca_file;    // trust store for the service's certificate; empty: the system's
};

// Whether a full request URL may be used for the service (the safety rule above).
bool allowed_service_url(std::string_view url);

// A request to the base + path (nothing added or removed between them) with the device header,
// the bearer header when `token` is set, the 12-second overall limit and no redirects.
// Adjust it (limits, extra headers) before sending when an endpoint needs that.
platform::http::Request service_request(const Service& service, std::string method, std::string_view path,
                                        std::optional<std::string> token);

// Sends a service request (refused before any traffic when the URL breaks the safety rule).
platform::http::Response send(const platform::http::Request& request);
// Streams a service request (event stream); same rule.
platform::http::Response stream(const platform::http::Request& request,
                                const platform::http::StreamHandlers& handlers);

// GET base+path.
platform::http::Response get(const Service& service, std::string_view path, std::optional<std::string> token);
// POST base+path with `body` written compactly with its keys sorted at every level,
// as application/json.
platform::http::Response post_json(const Service& service, std::string_view path,
                                   std::optional<std::string> token, const json::Value& body);

// The account check: GET "/api/app/me". The account only when the body decodes as MeResp with
// "ok" true and an account; none for every other outcome. The status plays no part.
std::optional<AccountInfo> me(const Service& service, const std::string& token);

}  // namespace ovix::api
