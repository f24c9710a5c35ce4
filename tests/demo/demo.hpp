#pragma once
// What the demo's service and booking platform share: the sample account, JSON helpers and the
// request record.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.hpp"
#include "support/fake_https_server.hpp"

namespace ovix::demo {

using json::Value;
using test::FakeServer;
using test::RecordedRequest;
using test::Reply;

inline constexpr const char* kAccount = "demo@ovix.example";
inline constexpr const char* kPhone = "13800138000";

// The phone as people type it: blanks and dashes anywhere, a +86 or 0086 country prefix.
bool is_demo_phone(std::string_view typed);

std::string dump(const Value& v);
Value obj(std::initializer_list<std::pair<const char*, Value>> members);
Value arr(std::initializer_list<Value> items);
std::optional<Value> parse_body(const RecordedRequest& r);
// The string member `key`, or empty text.
std::string text_of(const Value& v, const char* key);
std::string random_hex(std::size_t n);
// Yuan from fen, as a JSON number (59 or 29.5).
Value yuan(std::int64_t fen);
// Yuan from fen as text with two decimals ("88.50").
std::string yuan_text(std::int64_t fen);

// --record FILE: one JSON line per request, so a test can see what the application sent.
class Recorder {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) {}
  void record(const char* server, const RecordedRequest& r, const std::string& auth);

 private:
  std::mutex mu_;
  std::string path_;
};

}  // namespace ovix::demo
