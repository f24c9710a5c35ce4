#pragma once
// Points and the daily check-in. The service keeps everything; these only relay its records.
#include <string>

#include "api/client.hpp"
#include "base/result.hpp"
#include "types/records.hpp"

namespace ovix::api {

// GET "/api/app/points". The reply's data whatever "ok" says; else its error text; else
// "读取积分失败。". A request that gets no answer: "无法连接到服务器，请检查网络后重试。", or the
// certificate's or the proxy's text when that refused it (as for the check-in).
Result<PointsInfo> points(const Service& service, const std::string& token);

// POST "/api/app/checkin" with {}. The reply's data whatever "ok" says; else its error text;
// every other failure "签到失败，请稍后再试。".
Result<CheckInResult> check_in(const Service& service, const std::string& token);

}  // namespace ovix::api
