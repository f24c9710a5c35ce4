#include "json/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace ovix::json {
namespace {

// Deeper documents are refused so that nothing downstream recurses without bound.
constexpr std::size_t kMaxDepth = 128;

// Builds a Value from nlohmann's SAX events, keeping every object member in order.
class Builder {
 public:
  using nl = nlohmann::json;

  bool null() { return put(Value()); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(nl::number_integer_t i) { return put(Value(static_cast<long long>(i))); }
  bool number_unsigned(nl::number_unsigned_t u) { return put(Value(static_cast<unsigned long long>(u))); }
  bool number_float(nl::number_float_t d, const nl::string_t&) {
    if (!std::isfinite(d)) return fail_with("number out of range");
    return put(Value(static_cast<double>(d)));
  }
  bool string(nl::string_t& s) { return put(Value(std::move(s))); }
  bool binary(nl::binary_t&) { return fail_with("unexpected binary value"); }
  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(nl::string_t& k) {
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) {
      std::string what = ex.what();
      // Drop the library's "[json.exception.parse_error.101] " tag.
      if (!what.empty() && what.front() == '[') {
        auto end = what.find("] ");
        if (end != std::string::npos) what.erase(0, end + 2);
      }
      error_ = std::move(what);
    }
    return false;
  }

  Result<Value> finish(bool ok) {
    if (!ok || !done_) return fail(error_.empty() ? std::string("invalid JSON") : error_);
    return std::move(root_);
  }

 private:
  bool fail_with(std::string text) {
    error_ = std::move(text);
    return false;
  }
  bool open(Value container) {
    if (stack_.size() >= kMaxDepth) return fail_with("recursion limit exceeded");
    stack_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }
  bool close() {
    Value v = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return put(std::move(v));
  }
  bool put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return true;
    }
    Value& top = stack_.back();
    if (top.is_array())
      top.as_array().push_back(std::move(v));
    else
      top.as_object().emplace_back(std::move(keys_.back()), std::move(v));
    return true;
  }

  std::vector<Value> stack_;
  std::vector<std::string> keys_;
  Value root_;
  bool done_ = false;
  std::string error_;
};

void write_string(std::string& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence is copied; anything else becomes U+FFFD so the text stays JSON.
    char32_t cp;
    if (std::size_t len = utf8::decode(s, i, cp)) {
      out.append(s, i, len);
      i += len;
    } else {
      out += utf8::kReplacement;
      ++i;
    }
  }
  out.push_back('"');
}

void write_value(std::string& out, const Value& v);

void write_number(std::string& out, double d) {
  out += format_double(d);
}

void write_value(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null:
      out += "null";
      break;
    case Value::Kind::boolean:
      out += v.as_bool() ? "true" : "false";
      break;
    case Value::Kind::integer:
      out += std::to_string(v.as_int());
      break;
    case Value::Kind::unsigned_integer:
      out += std::to_string(v.as_uint());
      break;
    case Value::Kind::number:
      write_number(out, v.as_double());
      break;
    case Value::Kind::string:
      write_string(out, v.as_string());
      break;
    case Value::Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, e);
      }
      out.push_back(']');
      break;
    }
    case Value::Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, k);
        out.push_back(':');
        write_value(out, e);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

std::string format_double(double d) {
  if (!std::isfinite(d)) return "null";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  // Shortest round-trip digits, taken apart from the scientific form "d.ddde±xx".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  std::size_t epos = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < epos; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  int exp = std::atoi(sci.c_str() + epos + 1);
  double a = std::fabs(d);
  if (a >= 1e-5 && a < 1e16) {
    if (exp >= 0) {
      std::size_t int_len = static_cast<std::size_t>(exp) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out.push_back('.');
        out.append(digits, int_len, std::string::npos);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    }
  } else {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    out += std::to_string(exp < 0 ? -exp : exp);
  }
  return out;
}

Result<Value> parse(std::string_view text) {
  Builder b;
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  return b.finish(ok);
}

std::string write(const Value& value) {
  std::string out;
  write_value(out, value);
  return out;
}

Value sorted(const Value& value) {
  if (value.is_array()) {
    Array a;
    a.reserve(value.as_array().size());
    for (const auto& e : value.as_array()) a.push_back(sorted(e));
    return Value(std::move(a));
  }
  if (value.is_object()) {
    Object o;
    o.reserve(value.as_object().size());
    for (const auto& [k, e] : value.as_object()) o.emplace_back(k, sorted(e));
    std::stable_sort(o.begin(), o.end(), [](const Member& x, const Member& y) { return x.first < y.first; });
    return Value(std::move(o));
  }
  return value;
}

}  // namespace ovix::json
