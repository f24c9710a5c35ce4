#pragma once
// The companion control program: one run per command, answered by one JSON object on the last
// non-blank line of its standard output.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "json/value.hpp"
#include "platform/runtime.hpp"

namespace ovix::optimizer {

struct CtlResult {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<bool> connected;
  std::optional<bool> configured;
  std::optional<bool> enabled;
};

// Every key may be left out, also from the end of the array form; null leaves an optional one empty.
constexpr auto json_form(json::Of<CtlResult>) {
  return json::record<CtlResult>(
      "CtlResult", json::defaulted("ok", &CtlResult::ok), json::defaulted("error", &CtlResult::error),
      json::defaulted("connected", &CtlResult::connected),
      json::defaulted("configured", &CtlResult::configured), json::defaulted("enabled", &CtlResult::enabled));
}

inline constexpr const char* kUnreadableAnswer = "无法解析 ovixctl 输出";

// A run that has not ended by then is killed and reaped and answers ok false. A build setting
// (release builds: 30 s).
inline constexpr std::chrono::milliseconds kCtlTimeLimit{OVIX_CTL_TIME_LIMIT_MS};

// Reads the control program's standard output: the last non-blank line must be one object
// (or an array of up to five values in key order). Unreadable: ok false with kUnreadableAnswer.
CtlResult read_ctl_answer(std::string_view stdout_text);

// Runs the program once with these arguments (no shell, stdin empty) and reads its answer.
// Never fails: a program that cannot be run, runs too long, is cancelled or gets an argument
// holding NUL answers ok false with a reason. The argument list is never logged.
CtlResult run_ctl(const std::string& path, const std::vector<std::string>& args,
                  std::chrono::milliseconds time_limit = kCtlTimeLimit,
                  std::optional<runtime::CancelToken> cancel = std::nullopt);

// The user text for an activation that was refused.
std::string explain_activate(const std::optional<std::string>& error);

// The gateway address for a start: the channel configuration's non-blank "gatewayUrl" string
// as given, else the built-in default.
std::string gateway_url(const json::Value& channel_config);

// A gateway value that would reach the control program as an option or carries control
// characters; such a start is refused.
bool gateway_url_is_unsafe(std::string_view url);

// Replaces every occurrence of `secret` in `text` (nothing when the secret is empty).
std::string mask_secret(std::string text, std::string_view secret);

}  // namespace ovix::optimizer
