#pragma once
// Strict reading from a parsed Value: the built-in types, and the field readers (req, opt, dflt)
// and read_record under a record's table (json/record.hpp), which is how every record declares
// its form; from_json<T> then reads it.
//
// Rules: an object (keys matched exactly, unknown keys skipped) or, unless turned off, an array
// holding the field values in declaration order. A repeated key is refused: the record, and with it
// a data file or a reply, is unreadable (only the lenient tables of record.hpp take the first).
// Integers and fractions are told apart; a number given as a string is refused; null only fills
// optional fields.
// Error texts: "missing field `k`", "duplicate field `k`", "invalid type: <found>, expected <what>",
// "invalid value: <found>, expected <what>", "invalid length <n>, expected <what>".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "json/json.hpp"
#include "json/value.hpp"

namespace ovix::json {

// What a value is, for type errors: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);

Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);

// Reads a T from a value. Built in: std::string ("a string"), bool ("a boolean"), the fixed-width
// integers ("i64", "u16", ...), double ("f64", accepts integers), Value (anything, null included),
// std::vector<U> ("a sequence"), std::optional<U> (null gives none). Records specialize it.
template <class T>
Result<T> from_json(const Value& v);

// Hook for generic records, which a function template cannot partially specialize:
//   template <class U> struct json::Reader<Envelope<U>> { static Result<Envelope<U>> read(const Value&); };
template <class T>
struct Reader {};

// Parses a whole document and reads it as a T.
template <class T>
Result<T> decode(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::move(v).take_error();
  return from_json<T>(*v);
}

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class U>
struct is_optional<std::optional<U>> : std::true_type {
  using type = U;
};
template <class T>
struct is_vector : std::false_type {};
template <class U, class A>
struct is_vector<std::vector<U, A>> : std::true_type {
  using type = U;
};

template <class I>
constexpr const char* int_name() {
  if constexpr (std::is_same_v<I, std::int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<I, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<I, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<I, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<I, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<I, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<I, std::uint16_t>)
    return "u16";
  else
    return "u8";
}

template <class I>
Result<I> read_integer(const Value& v) {
  constexpr const char* name = int_name<I>();
  if (v.is_int()) {
    std::int64_t x = v.as_int();
    if constexpr (std::is_signed_v<I>) {
      if (x < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
          x > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
        return invalid_value(v, name);
    } else {
      if (x < 0 || static_cast<std::uint64_t>(x) > std::numeric_limits<I>::max())
        return invalid_value(v, name);
    }
    return static_cast<I>(x);
  }
  if (v.is_uint()) {  // above INT64_MAX
    if constexpr (std::is_same_v<I, std::uint64_t>) return v.as_uint();
    return invalid_value(v, name);
  }
  return invalid_type(v, name);
}

}  // namespace detail

template <class T>
Result<T> from_json(const Value& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return std::string(v.as_string());
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_bool()) return invalid_type(v, "a boolean");
    return v.as_bool();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!v.is_number()) return invalid_type(v, "f64");
    return v.as_double();
  } else if constexpr (std::is_integral_v<T>) {
    return detail::read_integer<T>(v);
  } else if constexpr (detail::is_optional<T>::value) {
    using U = typename detail::is_optional<T>::type;
    if (v.is_null()) return T{};
    auto r = from_json<U>(v);
    if (!r) return std::move(r).take_error();
    return T{std::move(*r)};
  } else if constexpr (detail::is_vector<T>::value) {
    using U = typename detail::is_vector<T>::type;
    if (!v.is_array()) return invalid_type(v, "a sequence");
    T out;
    out.reserve(v.as_array().size());
    for (const auto& e : v.as_array()) {
      auto r = from_json<U>(e);
      if (!r) return std::move(r).take_error();
      out.push_back(std::move(*r));
    }
    return out;
  } else if constexpr (requires { Reader<T>::read(v); }) {
    return Reader<T>::read(v);
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader declared for this type (include its *_json.hpp)");
  }
}

// One field of a record T.
template <class T>
struct Field {
  enum class Kind {
    required,   // absent: "missing field"
    optional,   // absent: no value (the member is left empty)
    defaulted,  // absent: `absent` fills it (also past the end of the array form)
  };
  std::string_view key;
  Kind kind;
  std::function<Result<void>(const Value&, T&)> read;  // reads a present value
  std::function<void(T&)> absent;                      // fills an absent field
};

namespace detail {
template <class T, class M>
std::function<Result<void>(const Value&, T&)> member_reader(M T::*m) {
  return [m](const Value& v, T& out) -> Result<void> {
    auto r = from_json<M>(v);
    if (!r) return std::move(r).take_error();
    out.*m = std::move(*r);
    return {};
  };
}
}  // namespace detail

// Required: must be present; null only when M itself is optional or a Value.
template <class T, class M>
Field<T> req(std::string_view key, M T::*m) {
  return {key, Field<T>::Kind::required, detail::member_reader(m), nullptr};
}

// Optional: absent or null give no value.
template <class T, class M>
Field<T> opt(std::string_view key, std::optional<M> T::*m) {
  return {key, Field<T>::Kind::optional, detail::member_reader(m), [m](T& out) { out.*m = std::nullopt; }};
}

// Defaulted: absent gives `value`; null is refused unless M is optional.
template <class T, class M>
Field<T> dflt(std::string_view key, M T::*m, std::type_identity_t<M> value = M{}) {
  return {key, Field<T>::Kind::defaulted, detail::member_reader(m),
          [m, value = std::move(value)](T& out) { out.*m = value; }};
}

// Reads the record named `name` ("AccountInfo": errors say "struct AccountInfo").
// Members are visited in document order, so the first fault met is the one reported;
// missing fields are reported afterwards in declaration order.
template <class T>
Result<T> read_record(const Value& v, std::string_view name, const std::vector<Field<T>>& fields,
                      bool array_form = true, T start = T{}) {
  std::string expected = "struct " + std::string(name);
  T out = std::move(start);
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : v.as_object()) {
      std::size_t i = 0;
      while (i < fields.size() && fields[i].key != key) ++i;
      if (i == fields.size()) continue;  // not a field: skipped whatever it holds
      if (seen[i]) return duplicate_field(key);
      seen[i] = true;
      if (auto r = fields[i].read(value, out); !r) return std::move(r).take_error();
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (seen[i]) continue;
      if (fields[i].kind == Field<T>::Kind::required) return missing_field(fields[i].key);
      if (fields[i].absent) fields[i].absent(out);
    }
    return out;
  }
  if (array_form && v.is_array()) {
    const auto a = v.as_array();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < a.size()) {
        if (auto r = fields[i].read(a[i], out); !r) return std::move(r).take_error();
      } else if (fields[i].kind == Field<T>::Kind::defaulted) {
        fields[i].absent(out);
      } else {
        return invalid_length(i, expected + " with " + std::to_string(fields.size()) + " elements");
      }
    }
    if (a.size() > fields.size()) return invalid_length(a.size(), "fewer elements in array");
    return out;
  }
  return invalid_type(v, expected);
}

}  // namespace ovix::json
