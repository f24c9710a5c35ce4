/*
 * Builds, sends and judges HTTP calls to the booking platform. get_json() and post_json() build a
 * request with client() and pass the response to read(), which turns proxy, network, size and 401
 * failures into errors. get_json() makes other non-2xx statuses errors too, while post_json()
 * leaves them to its caller, which may need the body. The token travels on to read() so that a 401
 * drops only the credentials it was about.
 */
#include "booking/transport.hpp"

#include "api/client.hpp"
#include "booking/answers.hpp"
#include "booking/booking.hpp"
#include "booking/texts.hpp"
#include "json/json.hpp"

namespace ovix::booking {

platform::http::Request client(const Site& site, std::string method, std::string_view path,
                               AnswerSize answer) {
  platform::http::Request req;
  req.method = std::move(method);
  req.url = site.base + "/api" + std::string(path);
  req.headers.emplace_back("User-Agent", std::string(kUserAgent));
  req.total_timeout = site.request_limit;
  // Lists have a size limit of their own; other answers use the one for records.
  req.max_body = answer == AnswerSize::list ? site.list_limit : site.record_limit;
  req.ca_file = site.ca_file;
  req.proxy = site.proxy;
  return req;
}

// The platform's own error text wins; without one the status number fills the general text.
std::string platform_error(std::uint16_t status, const json::Value& body) {
  if (auto error = json::read_lenient<ErrorAnswer>(body).error) return *error;
  return texts::fill(texts::kHttpError, {std::to_string(status)});
}

Result<Reply> read(Booking& booking, const platform::http::Response& response,
                   const std::optional<std::string>& sent_against) {
  if (auto proxy = api::proxy_failed_text(response)) return fail(std::move(*proxy));
  if (!response.answered())
    return fail(std::string(response.timed_out() ? texts::kTimedOut : texts::kNotReachable));
  Reply reply;
  // A status outside 1 to 65535 becomes 0, which is no success to any range test. A plain cast
  // would wrap 70000 to 4464.
  reply.status =
      response.status > 0 && response.status <= 0xFFFF ? static_cast<std::uint16_t>(response.status) : 0;
  // A body cut short (also by the time limit) or not JSON counts as null.
  if (response.ok()) {
    auto parsed = json::parse(response.body);
    if (parsed) reply.body = std::move(parsed).value();
  }
  // Tested before too_large(), so a 401 with an oversized body still drops the credentials.
  if (reply.status == 401) {
    // The credentials go only while they are those the refused request was sent against.
    (void)booking.forget_held(sent_against);
    return fail(std::string(texts::kAuthExpired));
  }
  if (response.too_large()) return fail(std::string(texts::kTooLarge));
  return reply;
}

Result<json::Value> get_json(Booking& booking, const std::optional<std::string>& token, std::string_view path,
                             AnswerSize answer) {
  auto req = client(booking.site(), "GET", path, answer);
  req.bearer = token;
  // Without a token the one in memory stands in. It is read before sending, so a token saved
  // during the request differs from it and survives a 401.
  auto sent_against = token ? token : booking.memory_token();
  auto reply = read(booking, platform::http::send(req), sent_against);
  if (!reply) return std::move(reply).take_error();
  if (reply->status >= 200 && reply->status <= 299) return std::move(reply->body);
  return fail(platform_error(reply->status, reply->body));
}

Result<Reply> post_json(Booking& booking, const std::string& token, std::string_view path,
                        const json::Value& body) {
  auto req = client(booking.site(), "POST", path);
  req.bearer = token;
  req.body = json::write(json::sorted(body));
  req.content_type = "application/json";
  return read(booking, platform::http::send(req), token);
}

// The bytes a/b give a%2Fb, as 0x2F splits into 2 and F; ".." gives %2E%2E, while v1.2 keeps its
// dot. A multi-byte character becomes one triplet for each byte.
std::string escape(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    // A value that is only dots would be a dot segment, which the client folds away.
    if (unreserved && !(c == '.' && value.find_first_not_of('.') == std::string_view::npos)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace ovix::booking
