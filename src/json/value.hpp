#pragma once
// Order-preserving JSON value: objects keep every member in the order read or built,
// duplicates included, so record readers can refuse them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ovix::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

struct Null {
  bool operator==(const Null&) const = default;
};

class Value {
 public:
  enum class Kind { null, boolean, integer, unsigned_integer, number, string, array, object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(Null) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned u) : v_(static_cast<std::int64_t>(u)) {}
  // Unsigned values that fit a signed 64-bit integer are stored as integers.
  Value(unsigned long u) { set_unsigned(u); }
  Value(unsigned long long u) { set_unsigned(u); }
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_int() const { return kind() == Kind::integer; }
  bool is_uint() const { return kind() == Kind::unsigned_integer; }
  // Any JSON number: integer, large unsigned or fraction.
  bool is_number() const { return is_int() || is_uint() || kind() == Kind::number; }
  bool is_float() const { return kind() == Kind::number; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  // Numeric value of any number kind as a double.
  double as_double() const {
    switch (kind()) {
      case Kind::integer:
        return static_cast<double>(as_int());
      case Kind::unsigned_integer:
        return static_cast<double>(as_uint());
      default:
        return std::get<double>(v_);
    }
  }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // First member with this key, or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& [k, v] : as_object())
      if (k == key) return &v;
    return nullptr;
  }
  // Replaces the first member with this key, or appends it. Turns null into an object.
  Value& set(std::string key, Value value) {
    if (is_null()) v_ = Object{};
    for (auto& [k, v] : as_object())
      if (k == key) return v = std::move(value);
    as_object().emplace_back(std::move(key), std::move(value));
    return as_object().back().second;
  }
  // Appends to an array. Turns null into an array.
  Value& push_back(Value value) {
    if (is_null()) v_ = Array{};
    as_array().push_back(std::move(value));
    return as_array().back();
  }

  bool operator==(const Value& other) const = default;

 private:
  template <class U>
  void set_unsigned(U u) {
    if (u <= static_cast<U>(INT64_MAX))
      v_ = static_cast<std::int64_t>(u);
    else
      v_ = static_cast<std::uint64_t>(u);
  }

  std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> v_;
};

}  // namespace ovix::json
