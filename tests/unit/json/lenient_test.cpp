/*
 * Checks lenient record reading, where a document that parses gives a record whatever its shape.
 * The conversions in the field tables turn what they are handed into text or an optional number,
 * so the filled record shows which value reached each field. One table of documents goes through a
 * helper that flattens the outer record to a single line. A last test sets the lenient tables
 * against a strict one on repeated keys.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"

namespace ovix::json {
namespace {

// What a conversion was handed.
std::string handed(const Value* v) {
  // A null pointer means the field had no value; a JSON `null` arrives as a real value and is
  // described as "null", so the two stay distinct.
  return v ? describe(*v) : "absent";
}

// Absent and wrongly typed both come out empty: `"5"` and `5.0` are no integers here, so each
// prints as "none".
std::optional<std::int64_t> whole(const Value* v) {
  if (v && v->is_int()) return v->as_int();
  return std::nullopt;
}

struct Inner {
  std::string a;
};

constexpr auto json_form(Of<Inner>) {
  return record<Inner>("Inner", lenient("a", &Inner::a, handed));
}

struct Outer {
  std::string a;
  std::optional<std::int64_t> n;
  Inner inner;
  std::vector<Inner> list;
};

constexpr auto json_form(Of<Outer>) {
  // `inner` and `list` name no conversion; their contents are read through the table of `Inner`.
  return record<Outer>("Outer", lenient("a", &Outer::a, handed), lenient("n", &Outer::n, whole),
                       lenient("inner", &Outer::inner), lenient("list", &Outer::list));
}

struct Strict {
  std::string a;
};

constexpr auto json_form(Of<Strict>) {
  return record<Strict>("Strict", field("a", &Strict::a));
}

std::string read_outer(const char* text) {
  auto v = parse(text);
  if (!v) return "parse error";
  // The result is a plain record, not a Result, so only the parse above can fail.
  Outer o = read_lenient<Outer>(*v);
  std::string out = o.a + "; " + (o.n ? std::to_string(*o.n) : "none") + "; " + o.inner.a + "; [";
  for (std::size_t i = 0; i < o.list.size(); ++i) out += (i ? ", " : "") + o.list[i].a;
  return out + "]";
}

TEST(JsonLenient, EachFieldConvertsWhatIsPresentOrNothing) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {R"({"a":"x","n":5,"other":[1]})", R"(string "x"; 5; absent; [])"},
      {"{}", "absent; none; absent; []"},
      // A value of another type is handed over all the same; the conversion decides.
      {R"({"a":5,"n":"5"})", "integer `5`; none; absent; []"},
      {R"({"a":null,"n":5.0})", "null; none; absent; []"},
      // Not an object, an array either: every field absent.
      {R"(["x",5])", "absent; none; absent; []"},
      {R"("x")", "absent; none; absent; []"},
      {"null", "absent; none; absent; []"},
      // A repeated key: the first counts, also when it converts to nothing.
      {R"({"a":"first","a":"second","n":"x","n":2})", R"(string "first"; none; absent; [])"},
      // Nested records and lists of them follow the same rules.
      {R"({"inner":{"a":1},"list":[{"a":true},"x",{"a":"y","a":"z"}]})",
       R"(absent; none; integer `1`; [boolean `true`, absent, string "y"])"},
      {R"({"inner":[1],"list":{"a":1}})", "absent; none; absent; []"},
      {R"({"list":[{"a":1}],"list":[{"a":2},{"a":3}]})", "absent; none; absent; [integer `1`]"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outer(c.text), c.want) << c.text;
}

TEST(JsonLenient, OnlyLenientTablesTakeTheFirstOfARepeatedKey) {
  auto v = parse(R"({"a":"first","a":"second"})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(read_lenient<Inner>(*v).a, R"(string "first")");
  EXPECT_EQ(read_record<Strict>(*v).error(), "duplicate field `a`");
  EXPECT_EQ(from_json<std::vector<Strict>>(*parse(R"([{"a":"x"},{"a":"y","a":"y"}])")).error(),
            "duplicate field `a`");
}

}  // namespace
}  // namespace ovix::json
