#pragma once
// The telemetry request: POST "/api/app/report".
#include <string>

#include "api/client.hpp"
#include "json/value.hpp"

namespace ovix::api {

// Sends the body (keys sorted at every level) with the bearer token and the device header.
// True only for an answer with a status from 200 to 299; the answer's body is not read.
bool report(const Service& service, const json::Value& body, const std::string& token);

}  // namespace ovix::api
