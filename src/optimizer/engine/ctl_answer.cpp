// Reading the control program's answer and the small texts around a start.
#include <algorithm>

#include "json/json.hpp"
#include "optimizer/engine/ctl.hpp"
#include "platform/text.hpp"

namespace ovix::optimizer {

namespace {

constexpr const char* kDefaultGateway = "wss://gw.qingyu-edu.cn/static/learn";

using text::is_blank;

CtlResult unreadable() {
  CtlResult r;
  r.error = kUnreadableAnswer;
  return r;
}

}  // namespace

CtlResult read_ctl_answer(std::string_view out) {
  // Last non-blank line; a carriage return before a line feed belongs to the break.
  std::string_view last;
  std::size_t pos = 0;
  // The bound is inclusive, so empty output still gets one round. With "a\n" (size 2) the second
  // round starts at 2, sees an empty line that is_blank skips, and sets pos to 3, which ends the
  // loop.
  while (pos <= out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string_view::npos) end = out.size();
    std::string_view line = out.substr(pos, end - pos);
    if (end < out.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_blank(line)) last = line;
    pos = end + 1;
  }
  auto record = json::decode<CtlResult>(last);
  if (!record) return unreadable();
  return *record;
}

std::string explain_activate(const std::optional<std::string>& error) {
  std::string text = "网络优化扩展未能激活";
  if (!error) return text + "。请在「系统设置 → 隐私与安全性」中允许后重试。";
  const std::string& e = *error;
  if (e.find("approval") != std::string::npos || e.find("denied") != std::string::npos ||
      e.find("user") != std::string::npos)
    return text + "：需要您在「系统设置 → 隐私与安全性」中点击「允许」。";
  return text + "：" + e;
}

std::string gateway_url(const json::Value& channel_config) {
  const json::Value* v = channel_config.find("gatewayUrl");
  // The blank test only picks the fallback; an accepted address is returned with its surrounding
  // spaces intact.
  if (v && v->is_string() && !is_blank(v->as_string())) return std::string(v->as_string());
  return kDefaultGateway;
}

bool gateway_url_is_unsafe(std::string_view url) {
  if (!url.empty() && url.front() == '-') return true;
  return std::any_of(url.begin(), url.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xE4 would be negative and compare below 0x20, so
    // the cast keeps non-ASCII text from being refused.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

std::string mask_secret(std::string text, std::string_view secret) {
  // An empty secret matches at every position, so the loop below would insert masks without end.
  if (secret.empty()) return text;
  constexpr std::string_view kMask = "******";
  // The search resumes behind the inserted mask, so a secret that itself consists of asterisks is
  // not found again inside it.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size()))
    text.replace(at, secret.size(), kMask);
  return text;
}

}  // namespace ovix::optimizer
