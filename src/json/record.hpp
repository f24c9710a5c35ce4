#pragma once
// A record's JSON form declared once, as a table of its fields, from which both its writer and its
// reader are made:
//
//   constexpr auto json_form(json::Of<AccountInfo>) {
//     return json::record<AccountInfo>("AccountInfo",
//         json::field("account", &AccountInfo::account),
//         json::field("entitlementUntil", &AccountInfo::entitlement_until));
//   }
//
// Written: every key in table order, an empty optional as null. Read (through read_record): a
// field is required, or optional when its member is a std::optional; `defaulted` fields take the
// member's initial value when absent. `inlined` spells a nested record's keys in the same object
// (written in place; read from the keys the record's own fields leave, object form only).
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "json/read.hpp"
#include "json/to_value.hpp"
#include "json/value.hpp"

namespace ovix::json {

// Names the record whose `json_form` is wanted (found by argument-dependent lookup).
template <class T>
struct Of {};

template <class T, class M>
struct FieldSpec {
  std::string_view key;
  M T::*member;
  bool defaulted = false;
};

template <class T, class M>
struct InlinedSpec {
  M T::*member;
};

template <class T, class... F>
struct RecordSpec {
  std::string_view name;
  std::tuple<F...> fields;
};

template <class T, class M>
constexpr FieldSpec<T, M> field(std::string_view key, M T::*member) {
  return {key, member, false};
}

template <class T, class M>
constexpr FieldSpec<T, M> defaulted(std::string_view key, M T::*member) {
  return {key, member, true};
}

template <class T, class M>
constexpr InlinedSpec<T, M> inlined(M T::*member) {
  return {member};
}

namespace detail {
// Converts to any member type: how many of them brace-initialize T is its member count.
struct AnyMember {
  template <class M>
  operator M() const;
};
template <class T, class... A>
constexpr std::size_t member_count() {
  if constexpr (requires { T{A{}..., AnyMember{}}; })
    return member_count<T, A..., AnyMember>();
  else
    return sizeof...(A);
}
}  // namespace detail

template <class T, class... F>
constexpr RecordSpec<T, F...> record(std::string_view name, F... fields) {
  static_assert(detail::member_count<T>() == sizeof...(F),
                "every member of the record needs its field in the table");
  return {name, std::tuple<F...>(fields...)};
}

template <class T>
concept Described = requires {
  json_form(Of<T>{});
};

namespace detail {

template <class T, class M>
void write_field(Object& out, const T& r, const FieldSpec<T, M>& f) {
  out.emplace_back(f.key, to_value(r.*f.member));
}

template <class T, class M>
void write_field(Object& out, const T& r, const InlinedSpec<T, M>& f);

template <class T>
void write_fields(Object& out, const T& r) {
  std::apply([&](const auto&... f) { (write_field(out, r, f), ...); }, json_form(Of<T>{}).fields);
}

template <class T, class M>
void write_field(Object& out, const T& r, const InlinedSpec<T, M>& f) {
  write_fields(out, r.*f.member);
}

template <class T, class M>
Field<T> read_field(const FieldSpec<T, M>& f) {
  if (f.defaulted) return dflt(f.key, f.member, T{}.*f.member);
  if constexpr (is_optional<M>::value) {
    return opt(f.key, f.member);
  } else {
    return req(f.key, f.member);
  }
}

template <class F>
struct is_inlined : std::false_type {};
template <class T, class M>
struct is_inlined<InlinedSpec<T, M>> : std::true_type {};

// The record's own fields, for read_record; an inlined one is left to read_inlined.
template <class T>
const std::vector<Field<T>>& read_fields() {
  static const std::vector<Field<T>> fields = std::apply(
      [](const auto&... f) {
        std::vector<Field<T>> out;
        auto add = [&out](const auto& one) {
          if constexpr (!is_inlined<std::decay_t<decltype(one)>>::value) out.push_back(read_field(one));
        };
        (add(f), ...);
        return out;
      },
      json_form(Of<T>{}).fields);
  return fields;
}

// A record with an inlined one: its own keys are read in document order, then the inlined record
// from the keys left over.
template <class T, class M>
Result<T> read_inlined(const Value& v, std::string_view name, M T::*member) {
  if (!v.is_object()) return invalid_type(v, "struct " + std::string(name));
  const auto& own = read_fields<T>();
  Object mine, rest;
  for (const auto& [key, value] : v.as_object()) {
    bool is_own = false;
    for (const auto& f : own) is_own = is_own || f.key == key;
    (is_own ? mine : rest).emplace_back(key, value);
  }
  auto out = read_record(Value(std::move(mine)), name, own, /*array_form=*/false);
  if (!out) return out;
  auto inner = read_record(Value(std::move(rest)), json_form(Of<M>{}).name, read_fields<M>(), false);
  if (!inner) return std::move(inner).take_error();
  (*out).*member = std::move(*inner);
  return out;
}

// Where the inlined field stands in a table, or its size when none is.
template <class Tuple, std::size_t I = 0>
constexpr std::size_t inlined_index() {
  if constexpr (I == std::tuple_size_v<Tuple>)
    return I;
  else if constexpr (is_inlined<std::tuple_element_t<I, Tuple>>::value)
    return I;
  else
    return inlined_index<Tuple, I + 1>();
}

}  // namespace detail

template <Described T>
Value write_record(const T& r) {
  Object out;
  out.reserve(std::tuple_size_v<decltype(json_form(Of<T>{}).fields)>);
  detail::write_fields(out, r);
  return Value(std::move(out));
}

template <Described T>
Result<T> read_record(const Value& v) {
  constexpr auto form = json_form(Of<T>{});
  using Fields = decltype(form.fields);
  constexpr std::size_t inl = detail::inlined_index<Fields>();
  if constexpr (inl < std::tuple_size_v<Fields>) {
    return detail::read_inlined(v, form.name, std::get<inl>(form.fields).member);
  } else {
    return read_record(v, form.name, detail::read_fields<T>());
  }
}

// Every described record is read through its table.
template <Described T>
struct Reader<T> {
  static Result<T> read(const Value& v) { return read_record<T>(v); }
};

}  // namespace ovix::json
