#pragma once
// The telemetry request: POST "/api/app/report".
#include <string>

#include "json/value.hpp"

namespace ovix::api {

// Sends the body (keys sorted at every level) with the bearer token and the device header.
// True only for an answer with a status from 200 to 299; the answer's body is not read.
bool report(const json::Value& body, const std::string& token, const std::string& device_id);

}  // namespace ovix::api
