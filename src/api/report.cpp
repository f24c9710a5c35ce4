/*
 * Posts one telemetry body and reduces the outcome to a bool: 204 gives true, 304 or no answer
 * false.
 */
#include "api/report.hpp"

#include "api/client.hpp"

namespace ovix::api {

bool report(const Service& service, const json::Value& body, const std::string& token) {
  auto response = post_json(service, "/api/app/report", token, body);
  return response.answered() && response.status >= 200 && response.status <= 299;
}

}  // namespace ovix::api
