#pragma once
// HTTP(S) over libcurl. Every call builds a new easy handle and drops it afterwards, so no
// connection or client state is shared between requests. Certificate verification is always on,
// against the system's trust store or the file a request names (how tests trust their own CA).
// Each request goes the way its proxy resolver says for its URL; routes that cannot be reached are
// passed over for the next. No redirect is followed: a 3xx answer is the response, and a caller
// that follows it (the installer's file request alone) sends the next hop as a request of its own.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovix::platform::proxy {
class Resolver;
}

namespace ovix::platform::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // Sent as "Authorization: Bearer {}" when set. Never logged.
  std::optional<std::string> bearer;
  // Request body; sent with `content_type` when that is not empty.
  std::optional<std::string> body;
  std::string content_type;
  // Zero means no limit of our own (libcurl's connect default applies to `connect_timeout`).
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds total_timeout{0};
  // libcurl's receive buffer (CURLOPT_BUFFERSIZE); zero keeps its default.
  std::size_t receive_buffer = 0;
  // Abort when fewer than `low_speed_bytes` per second arrive for `low_speed_time` (both set).
  std::size_t low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  // The trust store of this request (a PEM file); empty: the system's.
  std::string ca_file;
  // Which proxy the request takes; none: always direct (never libcurl's reading of the environment).
  std::shared_ptr<const proxy::Resolver> proxy;
  // The most body bytes `send` takes in. A body that goes beyond (or announces more in its
  // Content-Length) stops the transfer as it arrives: Failure::too_large. `send` requires one;
  // `stream` hands the body on and ignores it.
  std::size_t max_body = 0;
};

enum class Failure {
  none,
  timed_out,    // a connect or overall limit ran out (also a low-speed abort)
  connect,      // never sent: a malformed URL, or no name, connection or TLS handshake
  certificate,  // never sent: the server's certificate was refused (Response::certificate says why)
  transfer,     // the connection broke, or the reply was not valid HTTP
  aborted,      // a stream handler or `keep_going` asked to stop
  refused,      // refused before any traffic: a URL our callers do not allow, or a header with a line break
  too_large,    // the body went past the request's max_body; what had arrived is dropped
  proxy,        // never sent: the proxy could not be reached, or refused (Response::proxy_status)
};

// Why a server's certificate was refused.
enum class Certificate {
  none,
  expired,
  not_yet_valid,
  wrong_host,  // issued for another name
  untrusted,   // no trusted issuer (self-signed, unknown CA, chain incomplete) or otherwise invalid
};

struct Response {
  // Status of the last response whose header arrived; 0 when none did. Kept when the body fails.
  long status = 0;
  Headers headers;
  // The body, or as much of it as arrived (empty for streamed requests).
  std::string body;
  Failure failure = Failure::none;
  // libcurl's description of the failure; empty on success.
  std::string error;
  // Set with Failure::certificate.
  Certificate certificate = Certificate::none;
  // With Failure::proxy: the proxy's answer to the request or its tunnel (407: it wants a user name
  // and password); 0 when the proxy could not be reached at all.
  long proxy_status = 0;

  bool ok() const { return failure == Failure::none; }
  // A response header arrived (the request was sent and answered).
  bool answered() const { return status != 0; }
  bool timed_out() const { return failure == Failure::timed_out; }
  bool too_large() const { return failure == Failure::too_large; }
  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct StreamHandlers {
  // Called once the final response's header has arrived (status and headers set, body empty).
  // Returning false aborts the transfer before any body byte is handed on.
  std::function<bool(const Response& head)> on_head;
  // Called with each piece of the body as it arrives; returning false aborts the transfer.
  std::function<bool(std::string_view chunk)> on_data;
  // Polled regularly (also while no data arrives); returning false aborts the transfer.
  std::function<bool()> keep_going;
};

// Sends the request and reads the whole body, up to its max_body.
Response send(const Request& request);

// Sends the request and hands the body to `handlers` as it arrives; the returned body is empty.
// An abort by a handler gives Failure::aborted.
Response stream(const Request& request, const StreamHandlers& handlers);

// Scheme and host of a URL as libcurl parses it: lower-case scheme; the host as written,
// IPv6 literals in brackets ("[::1]"). None when libcurl cannot parse it.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
};
std::optional<UrlParts> parse_url(std::string_view url);

// A host of parse_url that names this machine: 127.0.0.1, [::1] or localhost (any case).
bool is_loopback_host(std::string_view host);

// `reference` (a Location value: absolute, or relative to `base`) resolved against `base` as
// libcurl resolves the redirects it follows: spaces and bytes beyond ASCII percent-encoded, any
// scheme. None when either cannot be parsed.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace ovix::platform::http
