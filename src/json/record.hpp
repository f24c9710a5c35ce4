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
//
// A lenient table, of `lenient` fields only, is for answers from a sender we cannot hold to a form
// (the booking platform's). It is only read, through read_lenient, which never fails: each field's
// conversion makes the member from the value present, whatever its type, or from nothing when the
// key is absent; a value that is not an object leaves every field absent. A table is strict or
// lenient, never both.
//
// A repeated key has one rule per kind of table: strict reading refuses it ("duplicate field `k`":
// the record, and with it a data file or a reply, is unreadable); lenient reading takes the first.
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

// `convert` makes the member from the value present, or from nullptr when the key is absent.
template <class T, class M, class C>
struct LenientSpec {
  std::string_view key;
  M T::*member;
  C convert;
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

// A lenient field's conversion, to an M.
template <class C, class M>
concept Conversion = std::is_invocable_r_v<M, const C&, const Value*>;

template <class T, class M, Conversion<M> C>
constexpr LenientSpec<T, M, C> lenient(std::string_view key, M T::*member, C convert) {
  return {key, member, convert};
}

namespace detail {
// The conversion of a nested lenient record, or a list of them: see the overload of lenient below.
template <class M>
struct ReadNested {
  M operator()(const Value* v) const;
};

template <class F>
struct is_lenient : std::false_type {};
template <class T, class M, class C>
struct is_lenient<LenientSpec<T, M, C>> : std::true_type {};

template <class Tuple>
struct all_lenient;
template <class... F>
struct all_lenient<std::tuple<F...>> : std::bool_constant<(is_lenient<F>::value && ...)> {};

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
  constexpr std::size_t lenient_fields = (std::size_t{0} + ... + detail::is_lenient<F>::value);
  static_assert(lenient_fields == 0 || lenient_fields == sizeof...(F),
                "a table is strict or lenient, never both");
  return {name, std::tuple<F...>(fields...)};
}

template <class T>
concept Described = requires {
  json_form(Of<T>{});
};

template <class T>
concept Lenient = Described<T> && detail::all_lenient<decltype(json_form(Of<T>{}).fields)>::value;

// What a lenient field holds without a conversion: a lenient record, read leniently from whatever
// the key holds; or a list of them, from each element of an array (anything else gives none).
template <class M>
concept LenientList = Lenient<typename detail::is_vector<M>::type>;  // no type: not a vector
template <class M>
concept LenientNested = Lenient<M> || LenientList<M>;

template <class T, LenientNested M>
constexpr LenientSpec<T, M, detail::ReadNested<M>> lenient(std::string_view key, M T::*member) {
  return {key, member, {}};
}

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
  static_assert(!Lenient<T>, "a lenient table is only read");
  Object out;
  out.reserve(std::tuple_size_v<decltype(json_form(Of<T>{}).fields)>);
  detail::write_fields(out, r);
  return Value(std::move(out));
}

template <Described T>
Result<T> read_record(const Value& v) {
  static_assert(!Lenient<T>, "a lenient table is read with read_lenient");
  constexpr auto form = json_form(Of<T>{});
  using Fields = decltype(form.fields);
  constexpr std::size_t inl = detail::inlined_index<Fields>();
  if constexpr (inl < std::tuple_size_v<Fields>) {
    return detail::read_inlined(v, form.name, std::get<inl>(form.fields).member);
  } else {
    return read_record(v, form.name, detail::read_fields<T>());
  }
}

// A whole document read as a T from an object only: what we write ourselves (a data file) or read
// as a message (a nudge) is never taken by position, as read_record would.
template <Described T>
Result<T> decode_object(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::move(v).take_error();
  if (!v->is_object()) return invalid_type(*v, "struct " + std::string(json_form(Of<T>{}).name));
  return read_record<T>(*v);
}

namespace detail {
template <class T>
T read_lenient_at(const Value* v) {
  constexpr auto form = json_form(Of<T>{});
  T out{};
  std::apply(
      [&](const auto&... f) {
        // Value::find: the first member of that key, and none when v is not an object.
        ((out.*f.member = f.convert(v ? v->find(f.key) : nullptr)), ...);
      },
      form.fields);
  return out;
}
}  // namespace detail

template <Lenient T>
T read_lenient(const Value& v) {
  return detail::read_lenient_at<T>(&v);
}

template <class M>
M detail::ReadNested<M>::operator()(const Value* v) const {
  if constexpr (is_vector<M>::value) {
    M out;
    if (v && v->is_array()) {
      out.reserve(v->as_array().size());
      for (const Value& e : v->as_array()) out.push_back(read_lenient_at<typename is_vector<M>::type>(&e));
    }
    return out;
  } else {
    return read_lenient_at<M>(v);
  }
}

// Every described record is read through its table.
template <Described T>
struct Reader<T> {
  static Result<T> read(const Value& v) { return read_record<T>(v); }
};

}  // namespace ovix::json
