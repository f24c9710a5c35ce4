#include "api/report.hpp"

#include "api/client.hpp"

namespace ovix::api {

bool report(const json::Value& body, const std::string& token, const std::string& device_id) {
  auto response = post_json("/api/app/report", device_id, token, body);
  return response.answered() && response.status >= 200 && response.status <= 299;
}

}  // namespace ovix::api
