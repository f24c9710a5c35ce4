#pragma once
// Turning plain C++ values into JSON values: texts, bools, numbers, optionals (none is null),
// vectors (arrays) and records (through their `to_json`, found by argument-dependent lookup).
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/value.hpp"

namespace ovix::json {

template <class T>
Value to_value(const T& x);

namespace detail {
template <class T>
struct is_std_optional : std::false_type {};
template <class U>
struct is_std_optional<std::optional<U>> : std::true_type {};
template <class T>
struct is_std_vector : std::false_type {};
template <class U, class A>
struct is_std_vector<std::vector<U, A>> : std::true_type {};
}  // namespace detail

template <class T>
Value to_value(const T& x) {
  if constexpr (std::is_same_v<T, Value>) {
    return x;
  } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return Value(x);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return Value(std::string_view(x));
  } else if constexpr (detail::is_std_optional<T>::value) {
    return x ? to_value(*x) : Value();
  } else if constexpr (detail::is_std_vector<T>::value) {
    Array a;
    a.reserve(x.size());
    for (const auto& e : x) a.push_back(to_value(e));
    return Value(std::move(a));
  } else {
    return to_json(x);
  }
}

}  // namespace ovix::json
