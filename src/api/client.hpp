#pragma once
// The service's HTTP API: where it lives, how every request to it is made, and the account check.
//
// Every request builds a new client, makes one attempt, carries "x-ovix-device", carries
// "Authorization: Bearer {}" when a token is given, has a 12-second limit on the whole exchange,
// takes in at most the answer limit of its endpoint, and never follows a redirect (the bearer
// header must not reach another origin). The status is not judged here: callers read the body
// whatever it is. A body past its limit stops the transfer as it arrives (Failure::too_large,
// the status kept), which callers treat as a body that could not be read.
//
// Safety rule on the base: https, or http only for 127.0.0.1, localhost and [::1]. Any other URL
// makes the request fail before any traffic (Failure::refused, status 0), which callers treat as
// a send failure.
#include <chrono>
#include <cstddef>
#include <memory>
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

// The most an answer of the service may hold, by what it carries. A record (the account, the
// configuration, points, a sync, the installer link, a report's reply) is a few kilobytes; a
// quarter of a megabyte leaves it fifty times that. The announcement list is the one answer that
// grows with the service's content: 10,000 announcements as the demo writes them take 1.6 MB,
// and 8 MiB leaves room for five times as many, or for long bodies, while the tree the reader
// builds from the largest such answer stays far below what the process may spend on it.
struct AnswerLimits {
  std::size_t record = 256 * 1024;
  std::size_t announcements = 8 * 1024 * 1024;
};

// Where the service is and which device asks. The application makes it from its settings.
struct Service {
  std::string base;       // api_base of OVIX_API_BASE
  std::string device_id;  // sent as the device header
  std::string ca_file;    // trust store for the service's certificate; empty: the system's
  AnswerLimits limits{};
  std::shared_ptr<const platform::proxy::Resolver> proxy{};  // which proxy; none: direct
};

// The user's text for a request that stopped because the server's certificate was refused,
// naming why, e.g. "服务器证书未通过校验（已过期），已停止连接。"; none for every other outcome. Every
// text of a failed service call, the installer link and the installer file takes it first: a
// certificate is not a network the user could check.
std::optional<std::string> certificate_refused_text(const platform::http::Response& response);

// The user's text for a request that failed at the system's proxy: one that cannot be reached,
// one that asks for a user name and password (407), one that refused otherwise (naming its HTTP
// status); none for every other outcome. Taken first wherever the user would otherwise be told to
// check the network, which works: the proxy settings are what to check.
std::optional<std::string> proxy_failed_text(const platform::http::Response& response);

// The certificate's text, else the proxy's: what the user reads instead of the network text when
// the way to the server refused the request; none for every other outcome.
std::optional<std::string> way_refused_text(const platform::http::Response& response);

// Whether a full request URL may be used for the service (the safety rule above).
bool allowed_service_url(std::string_view url);

// A request to the base + path (nothing added or removed between them) with the device header,
// the bearer header when `token` is set, the 12-second overall limit, the record's answer limit
// and no redirects.
// Adjust it (limits, extra headers) before sending when an endpoint needs that.
platform::http::Request service_request(const Service& service, std::string method, std::string_view path,
                                        std::optional<std::string> token);

// Sends a service request (refused before any traffic when the URL breaks the safety rule).
platform::http::Response send(const platform::http::Request& request);
// Streams a service request (event stream); same rule.
platform::http::Response stream(const platform::http::Request& request,
                                const platform::http::StreamHandlers& handlers);

// GET base+path; the answer may hold `max_body` bytes (none: the record limit).
platform::http::Response get(const Service& service, std::string_view path, std::optional<std::string> token,
                             std::optional<std::size_t> max_body = std::nullopt);
// POST base+path with `body` written compactly with its keys sorted at every level,
// as application/json.
platform::http::Response post_json(const Service& service, std::string_view path,
                                   std::optional<std::string> token, const json::Value& body);

// The account check: GET "/api/app/me". The account only when the body decodes as MeResp with
// "ok" true and an account; none for every other outcome. The status plays no part.
std::optional<AccountInfo> me(const Service& service, const std::string& token);

}  // namespace ovix::api
