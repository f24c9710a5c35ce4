/*
 * Checks strict reading, where a value either fits the C++ type exactly or gives an error text
 * that the tests compare word for word. Numbers come first, then records read by key or by
 * position, whole-text decoding, a generic record hooked in through a `Reader` specialisation, and
 * the entry point that takes objects only. Small record types declared between the tests supply
 * the field tables.
 */
#include "json/read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace ovix::json {
namespace {

// Folds every outcome into one string: the error, or the value read and written out again. The
// second writing shows the type too, so `7` read as a double comes back as `7.0`.
template <class T>
std::string read_as(const char* text) {
  auto v = parse(text);
  if (!v) return "parse error";
  auto r = from_json<T>(*v);
  if (!r) return r.error();
  return write(Value(*r));
}

TEST(JsonRead, IntegersKeepToTheirWidth) {
  struct Case {
    // Filled while the table is built, so all the reads have run before the first comparison.
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {read_as<std::uint64_t>("18446744073709551615"), "18446744073709551615"},
      {read_as<std::uint64_t>("-1"), "invalid value: integer `-1`, expected u64"},
      {read_as<std::uint64_t>("1e3"), "invalid type: floating point `1000.0`, expected u64"},
      {read_as<std::uint32_t>("4294967295"), "4294967295"},
      {read_as<std::uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {read_as<std::uint8_t>("255"), "255"},
      {read_as<std::uint8_t>("256"), "invalid value: integer `256`, expected u8"},
      {read_as<std::int64_t>("-9223372036854775808"), "-9223372036854775808"},
      {read_as<std::int64_t>("18446744073709551615"),
       "invalid value: integer `18446744073709551615`, expected i64"},
      {read_as<std::int64_t>("true"), "invalid type: boolean `true`, expected i64"},
      {read_as<std::int64_t>("[]"), "invalid type: sequence, expected i64"},
      {read_as<std::int64_t>("{}"), "invalid type: map, expected i64"},
      {read_as<double>("7"), "7.0"},
      {read_as<double>("18446744073709551615"), "1.8446744073709552e+19"},
      {read_as<double>("\"7\""), "invalid type: string \"7\", expected f64"},
      {read_as<double>("null"), "invalid type: null, expected f64"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

struct Thing {
  std::string name;
  Value extra;
  std::optional<std::int64_t> count;
  // The initial value differs from the default in the field table, so the test can tell which one
  // an absent `note` receives.
  std::optional<std::string> note = "kept";
};

Result<Thing> read_thing(const Value& v) {
  return read_record<Thing>(
      v, "Thing",
      {req("name", &Thing::name), req("extra", &Thing::extra), opt("count", &Thing::count),
       dflt("note", &Thing::note, std::optional<std::string>("default"))});
}

TEST(JsonRead, RecordFieldKinds) {
  // Keys come in another order than the fields. `extra` is required, yet an explicit null
  // satisfies it because a `Value` can hold null; `count` may be absent, and the absent `note`
  // takes "default", not "kept".
  auto r = read_thing(*parse(R"({"extra":null,"name":"n"})"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->extra.is_null());
  EXPECT_FALSE(r->count);
  EXPECT_EQ(r->note, "default");

  // An array fills the fields by position. The null for `note` counts as present, so it empties
  // the optional and the default stays out.
  r = read_thing(*parse(R"(["n",{"a":1},5,null])"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(write(r->extra), R"({"a":1})");
  EXPECT_EQ(r->count, 5);
  EXPECT_FALSE(r->note);

  EXPECT_EQ(read_thing(*parse(R"({"name":"n"})")).error(), "missing field `extra`");
  EXPECT_EQ(read_thing(*parse(R"(["n",1])")).error(),
            "invalid length 2, expected struct Thing with 4 elements");
  // The first fault in document order is the one reported.
  EXPECT_EQ(read_thing(*parse(R"({"count":"x","count":1})")).error(),
            "invalid type: string \"x\", expected i64");
  // With the two values swapped, the first `count` reads well and the repeat is reported before
  // the type of its value. The missing `name` and `extra` go unmentioned in both cases.
  EXPECT_EQ(read_thing(*parse(R"({"count":1,"count":"x"})")).error(), "duplicate field `count`");
}

TEST(JsonRead, DecodeRefusesTrailingText) {
  EXPECT_EQ(*decode<std::vector<std::int64_t>>(" [1,2] \n"), (std::vector<std::int64_t>{1, 2}));
  EXPECT_FALSE(decode<std::vector<std::int64_t>>("[1,2] x").ok());
  // The arrow goes through the result to the optional inside: decoding succeeds and yields an
  // empty optional.
  EXPECT_EQ(decode<std::optional<std::string>>("null")->has_value(), false);
}

}  // namespace
}  // namespace ovix::json

namespace ovix::json {
namespace {

template <class U>
struct Envelope {
  bool ok = false;
  std::optional<U> data;
};

}  // namespace

// The unnamed namespace is closed before this and reopened after it, since a specialisation has to
// be declared in a namespace that encloses the primary template.
template <class U>
struct Reader<Envelope<U>> {
  static Result<Envelope<U>> read(const Value& v) {
    return read_record<Envelope<U>>(v, "Envelope",
                                    {req("ok", &Envelope<U>::ok), opt("data", &Envelope<U>::data)});
  }
};

namespace {

TEST(JsonRead, GenericRecordsReadThroughTheReaderHook) {
  // The first element is read by key and the second by position, so one list covers both forms
  // through the same hook.
  auto r = decode<std::vector<Envelope<std::int64_t>>>(R"([{"ok":true,"data":3},[false,null]])");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->at(0).data, 3);
  EXPECT_FALSE(r->at(1).ok);
  EXPECT_EQ(decode<Envelope<std::string>>(R"({"ok":true,"data":1})").error(),
            "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace ovix::json

namespace ovix::json {
namespace {

struct Pair {
  std::string a;
  std::optional<std::int64_t> b;
};

constexpr auto json_form(Of<Pair>) {
  return record<Pair>("Pair", field("a", &Pair::a), field("b", &Pair::b));
}

TEST(JsonRead, DecodeObjectTakesAnObjectOnly) {
  struct Case {
    const char* text;
    const char* want;  // the error, or "ok"
  };
  const Case cases[] = {
      {R"({"a":"x","b":1})", "ok"},
      {R"(["x",1])", "invalid type: sequence, expected struct Pair"},  // read_record takes it by position
      {R"({"a":"x","a":"y"})", "duplicate field `a`"},
      {R"("x")", R"(invalid type: string "x", expected struct Pair)"},
      {R"({"a":"x"} x)", ""},  // not one document: the parser's own text
  };
  for (const auto& c : cases) {
    auto r = decode_object<Pair>(c.text);
    // Three kinds of expectation: "ok" wants success, any other text wants exactly that error, and
    // an empty one wants just a failure.
    if (std::string_view(c.want) == "ok")
      EXPECT_TRUE(r.ok()) << c.text;
    else if (*c.want)
      EXPECT_EQ(r.ok() ? "ok" : r.error(), c.want) << c.text;
    else
      EXPECT_FALSE(r.ok()) << c.text;
  }
  // The same array that `decode_object` turned down above is accepted here, so the refusal belongs
  // to that function and not to the field table.
  EXPECT_TRUE(read_record<Pair>(*parse(R"(["x",1])")).ok());
}

}  // namespace
}  // namespace ovix::json
