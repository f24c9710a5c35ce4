/*
 * Asks the service for the user's points or checks the user in, and returns either the record or a
 * text to show. Both calls test the outcome from the outside in: certificate or proxy, transfer,
 * decoding, then the envelope, which unwrap opens.
 */
#include "api/points.hpp"

#include "api/client.hpp"
#include "api/records.hpp"

namespace ovix::api {

namespace {

constexpr const char* kNoConnection = "无法连接到服务器，请检查网络后重试。";
constexpr const char* kPointsFailed = "读取积分失败。";
constexpr const char* kCheckInFailed = "签到失败，请稍后再试。";

// The data decides, then the service's text, then our own.
template <class T>
Result<T> unwrap(DataResp<T> reply, const char* fallback) {
  // Data wins even beside "ok" false or an error text; with neither data nor error, the fallback
  // is returned.
  if (reply.data) return std::move(*reply.data);
  if (reply.error) return fail(std::move(*reply.error));
  return fail(fallback);
}

}  // namespace

Result<PointsInfo> points(const Service& service, const std::string& token) {
  auto response = get(service, "/api/app/points", token);
  // Must come before the general checks, which would replace the specific reason with a network or
  // failure text.
  if (auto refused = way_refused_text(response)) return fail(std::move(*refused));
  if (!response.answered()) return fail(kNoConnection);
  if (!response.ok()) return fail(kPointsFailed);  // the body broke off or timed out
  auto reply = json::decode<DataResp<PointsInfo>>(response.body);
  if (!reply) return fail(kPointsFailed);
  return unwrap(std::move(*reply), kPointsFailed);
}

Result<CheckInResult> check_in(const Service& service, const std::string& token) {
  auto response = post_json(service, "/api/app/checkin", token, json::Value::object());
  if (auto refused = way_refused_text(response)) return fail(std::move(*refused));
  // Unlike points, a missing answer gets no text of its own here.
  if (!response.answered() || !response.ok()) return fail(kCheckInFailed);
  auto reply = json::decode<DataResp<CheckInResult>>(response.body);
  if (!reply) return fail(kCheckInFailed);
  return unwrap(std::move(*reply), kCheckInFailed);
}

}  // namespace ovix::api
