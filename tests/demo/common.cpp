/*
 * Helpers for the demo servers: building and reading JSON, turning whole fen into yuan, and
 * logging requests. Bodies come in through parse_body and text_of, which turn bad input into
 * nullopt or an empty string, and replies go out through obj and dump.
 */
#include <cstdio>
#include <fstream>

#include "demo.hpp"
#include "json/json.hpp"

namespace ovix::demo {

bool is_demo_phone(std::string_view typed) {
  std::string digits;
  for (char c : typed)
    if (c != ' ' && c != '\t' && c != '-') digits += c;
  // Separators are already gone, so "+86 " and "00-86" still match. At most one prefix is dropped.
  std::string_view rest = digits;
  if (rest.starts_with("+86"))
    rest.remove_prefix(3);
  else if (rest.starts_with("0086"))
    rest.remove_prefix(4);
  return rest == kPhone;
}

std::string dump(const Value& v) {
  return json::write(v);
}

Value obj(std::initializer_list<std::pair<const char*, Value>> members) {
  Value v = Value::object();
  for (const auto& [k, val] : members) v.set(k, val);
  return v;
}

Value arr(std::initializer_list<Value> items) {
  Value v = Value::array();
  for (const auto& i : items) v.push_back(i);
  return v;
}

std::optional<Value> parse_body(const RecordedRequest& r) {
  auto v = json::parse(r.body);
  if (!v) return std::nullopt;
  return std::move(v).value();
}

std::string text_of(const Value& v, const char* key) {
  const Value* m = v.find(key);
  return m && m->is_string() ? std::string(m->as_string()) : std::string();
}

std::string random_hex(std::size_t n) {
  std::ifstream in("/dev/urandom", std::ios::binary);
  std::string out;
  const char* digits = "0123456789abcdef";
  // 16 divides 256, so the remainder favours no digit.
  for (std::size_t i = 0; i < n; ++i) out += digits[static_cast<unsigned char>(in.get()) % 16];
  return out;
}

// Whole yuan become integers: 3900 gives 39, while 5865 gives 58.65.
Value yuan(std::int64_t fen) {
  if (fen % 100 == 0) return Value(fen / 100);
  return Value(static_cast<double>(fen) / 100.0);
}

std::string yuan_text(std::int64_t fen) {
  char buf[32];  // amounts here are never negative
  std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(fen / 100),
                static_cast<long long>(fen % 100));
  return buf;
}

void Recorder::record(const char* server, const RecordedRequest& r, const std::string& auth) {
  // An empty path turns logging off.
  if (path_.empty()) return;
  Value line = obj({{"server", Value(server)},
                    {"method", Value(r.method)},
                    {"target", Value(r.target)},
                    {"path", Value(r.path)},
                    {"auth", Value(auth)},
                    {"device", Value(r.header("x-ovix-device").value_or(""))},
                    {"range", Value(r.header("range").value_or(""))},
                    {"body", Value(r.body.size() > 4096 ? r.body.substr(0, 4096) : r.body)}});
  // Handlers may record at once; the lock keeps each line whole, and append mode keeps the earlier
  // ones.
  std::lock_guard lock(mu_);
  std::ofstream out(path_, std::ios::app);
  out << dump(line) << '\n';
}

}  // namespace ovix::demo
