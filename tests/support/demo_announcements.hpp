#pragma once
// The demo service's made-up announcements (`--announcements N`), newest first: every level and
// format, an hour apart. The benches measure the same list the demo serves.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "json/json.hpp"

namespace ovix::test {

inline json::Value demo_announcements(std::size_t n) {
  static const char* levels[] = {"info", "warn", "critical"};
  json::Value list = json::Value::array();
  for (std::size_t i = 0; i < n; ++i) {
    std::time_t at = 1'797'000'000 - static_cast<std::time_t>(i) * 3'600;
    std::tm tm{};
    ::gmtime_r(&at, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    json::Value item = json::Value::object();
    item.set("id", static_cast<std::int64_t>(1000 + i));
    item.set("title", "演示公告 " + std::to_string(i + 1));
    item.set("body", "第 " + std::to_string(i + 1) + " 条**演示公告**的正文。");
    item.set("format", i % 5 == 4 ? "html" : "markdown");
    item.set("level", levels[i % 3]);
    item.set("updatedAt", std::string(when));
    list.push_back(std::move(item));
  }
  return list;
}

// The service's answer that carries them, as written on the wire.
inline std::string demo_announcements_answer(std::size_t n) {
  json::Value answer = json::Value::object();
  answer.set("ok", true);
  answer.set("announcements", demo_announcements(n));
  return json::write(answer);
}

}  // namespace ovix::test
