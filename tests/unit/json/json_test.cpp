#include "json/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ovix::json {
namespace {

TEST(JsonParse, KeepsEveryMemberInOrderIncludingDuplicates) {
  auto v = parse(R"( {"b":1,"a":[true,null,"x"],"b":2} )");
  ASSERT_TRUE(v.ok()) << v.error();
  const auto o = v->as_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].first, "b");
  EXPECT_EQ(o[1].first, "a");
  EXPECT_EQ(o[2].first, "b");
  EXPECT_EQ(o[2].second.as_int(), 2);
  EXPECT_EQ(write(*v), R"({"b":1,"a":[true,null,"x"],"b":2})");
}

TEST(JsonParse, TellsIntegersFromFractions) {
  struct Case {
    const char* text;
    Value::Kind kind;
  };
  const Case cases[] = {
      {"12", Value::Kind::integer},
      {"-9223372036854775808", Value::Kind::integer},
      {"9223372036854775807", Value::Kind::integer},
      {"9223372036854775808", Value::Kind::unsigned_integer},
      {"18446744073709551615", Value::Kind::unsigned_integer},
      {"18446744073709551616", Value::Kind::number},  // beyond u64: a float, like any other reader
      {"12.0", Value::Kind::number},
      {"1e2", Value::Kind::number},
      {"-0.5", Value::Kind::number},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
}

TEST(JsonParse, RefusesWhatIsNotOneJsonDocument) {
  const char* bad[] = {
      "",             // nothing
      "{\"a\":1} x",  // trailing text
      "{\"a\":1}{}",  // two documents
      "[1,]",         // trailing comma
      "{'a':1}",      // single quotes
      "// c\n1",      // comments
      "NaN",          // not a JSON literal
      "1e400",        // out of range
      "\"\xff\"",     // invalid UTF-8
      "\"\\ud800\"",  // lone surrogate
      "\"a\nb\"",     // raw control character
      "01",           // leading zero
  };
  for (const char* text : bad) {
    auto v = parse(text);
    EXPECT_FALSE(v.ok()) << text;
    if (!v.ok()) {
      EXPECT_FALSE(v.error().empty());
    }
  }
}

TEST(JsonParse, RefusesANulByteWhereverItStands) {
  using namespace std::string_literals;
  // A NUL is never JSON: after a whole document it is damage, not the document's end.
  const std::string outside[] = {
      "123\0"s, "{\"a\":1}\0{\"a\":2}"s, "{}\0junk"s, "[1, 2]  \0"s, "\0"s, "[1,\0 2]"s, "true\0"s,
  };
  for (const auto& text : outside) {
    auto v = parse(text);
    EXPECT_FALSE(v.ok()) << write(Value(std::string_view(text)));
  }
  EXPECT_EQ(parse("[1,\n 2]\0"s).error(), "syntax error at line 2, column 4: a NUL byte outside a string");
  // Inside a string a raw NUL is a control character, refused like the others.
  for (const auto& text : {"\"a\0b\""s, "{\"k\0\":1}"s, "[\"\\\0\"]"s}) {
    EXPECT_FALSE(parse(text).ok()) << write(Value(std::string_view(text)));
  }
  // Escaped, it is text like any other.
  auto escaped = parse(R"(["a\u0000b"])");
  ASSERT_TRUE(escaped.ok()) << escaped.error();
  EXPECT_EQ(escaped->as_array()[0].as_string(), "a\0b"s);
}

TEST(JsonParse, RefusesDeepNestingInsteadOfRecursingWithoutBound) {
  EXPECT_TRUE(parse(std::string(128, '[') + std::string(128, ']')).ok());
  auto deep = parse(std::string(100000, '[') + std::string(100000, ']'));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "recursion limit exceeded");
}

TEST(JsonParse, SizesContainersFromTheTextWhateverItsStringsHold) {
  // Brackets, commas and escaped quotes inside strings and keys are not structure.
  const char* docs[] = {
      R"([["a,b]","c\"],["],{"k,[":[1,2,3],"\\":{}},[],{},[[[]]]])",
      R"({"":[{"x":"}\\"},{"y":"\"{"}],"a":[1,[2,[3,[4]]]]})",
  };

  for (const char* text : docs) {
    auto v = parse(text);
    ASSERT_TRUE(v.ok()) << text << ": " << v.error();
    EXPECT_EQ(write(*v), text);
  }
  // A text cut short reports what the strict reader finds, not a sizing fault.
  for (const char* cut : {"[[1,2],[3", "{\"a\":[1,{\"b\":", "[\"x,]"}) {
    auto v = parse(cut);
    ASSERT_FALSE(v.ok()) << cut;
    EXPECT_NE(v.error().find("syntax error"), std::string::npos) << cut << ": " << v.error();
  }
}

TEST(JsonParse, ScanFollowsStringsOfEveryLengthAndAlignment) {
  using namespace std::string_literals;
  // A scan that lost a string's end would take the NUL after it for text, or a NUL-free
  // document's last string for an open one; every start, length and escape position is tried.
  for (std::size_t pad = 0; pad < 16; ++pad) {
    for (std::size_t len = 0; len < 40; ++len) {
      for (std::size_t at = 0; at <= len; ++at) {
        for (const char* escape : {"\\\"", "\\\\", "\\n"}) {
          std::string text = std::string(pad, ' ') + "[\"" + std::string(at, 'x') + escape;
          for (std::size_t k = at; k < len; ++k) text += len % 2 ? "青" : "y";
          text += "\",{\"k\":[]}]";
          ASSERT_TRUE(parse(text).ok()) << text;
          ASSERT_FALSE(parse(text + "\0"s).ok()) << text;
        }
      }
    }
  }
}

TEST(JsonParse, EmptyContainersWithSpaceInsideTakeNoBlock) {
  // 16 bytes an element in the outer block, 4 bytes of text each: an inner block counted for
  // each would need 8 more a byte.
  for (const char* empty : {"[ ]", "{\n}", "[\t\r\n ]"}) {
    std::string text = "[";
    while (text.size() < (1u << 16)) text += std::string(empty) + ",";
    text.back() = ']';
    auto v = parse(text, 7 * text.size());
    ASSERT_TRUE(v.ok()) << empty << ": " << v.error();
  }
}

TEST(JsonParse, TreeStaysWithinItsBudget) {
  std::string ones = "[1";
  while (ones.size() < (1u << 20)) ones += ",1";
  ones += ']';
  // Sixteen bytes an element and one block: eight bytes of tree per byte of "1,".
  EXPECT_TRUE(parse(ones, 8 * ones.size() + 4096).ok());
  auto tight = parse(ones, 7 * ones.size());
  ASSERT_FALSE(tight.ok());
  EXPECT_EQ(tight.error(),
            "document needs more than " + std::to_string(7 * ones.size()) + " bytes of memory");

  // Records with texts of every length fit the default budget with room to spare.
  std::string records = "[";
  for (int i = 0; i < 5000; ++i) {
    if (i) records += ',';
    records += R"({"id":)" + std::to_string(i) + R"(,"title":"标题 )" + std::to_string(i) + R"(","body":")" +
               std::string(static_cast<std::size_t>(i % 300), 'x') + R"(","level":"info"})";
  }
  records += ']';
  EXPECT_TRUE(parse(records, 3 * records.size()).ok());

  // The densest shape (arrays of one element) is past the default and refused.
  std::string dense = "[[1]";
  while (dense.size() < (1u << 20)) dense += ",[1]";
  dense += ']';
  auto refused = parse(dense);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("document needs more than")) << refused.error();
}

TEST(JsonParse, DecodesEscapesAndUtf8) {
  auto v = parse(R"(["\u9752\u5c7f", "青屿", "\ud83d\ude00", "\"\\\/\b\f\n\r\t"])");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v->as_array()[0].as_string(), "青屿");
  EXPECT_EQ(v->as_array()[1].as_string(), "青屿");
  EXPECT_EQ(v->as_array()[2].as_string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(v->as_array()[3].as_string(), "\"\\/\b\f\n\r\t");
}

TEST(JsonWrite, EscapesOnlyWhereJsonMust) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"青屿知学 ¥12 😀 \u2028", "\"青屿知学 ¥12 😀 \u2028\""},
      {"<script>&'", R"("<script>&'")"},
      // Bytes that are not UTF-8 never make the output invalid JSON.
      {"a\xff"
       "b\xc3",
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\""},
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(write(Value(c.in)), c.out) << c.in;
}

TEST(JsonWrite, CompactForm) {
  Value v;
  v.set("z", Value::array());
  v.set("a", Value::object());
  v.set("n", nullptr);
  v.set("i", -7);
  v.set("u", 18446744073709551615ull);
  v.set("t", true);
  EXPECT_EQ(write(v), R"({"z":[],"a":{},"n":null,"i":-7,"u":18446744073709551615,"t":true})");
}

TEST(JsonWrite, FloatForm) {
  struct Case {
    double in;
    const char* out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {12.0, "12.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {9.999e-6, "9.999e-6"},
      {0.0000015, "1.5e-6"},
      {5e-324, "5e-324"},
      {-1e-7, "-1e-7"},
      {nan, "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(Value(c.in)), c.out) << c.in;
    if (std::isfinite(c.in)) {  // reads back to the same value
      auto back = parse(c.out);
      ASSERT_TRUE(back.ok()) << c.out;
      EXPECT_EQ(back->as_double(), c.in) << c.out;
      EXPECT_TRUE(back->is_float()) << c.out;
    }
  }
}

TEST(JsonSorted, SortsKeysByBytesAtEveryLevel) {
  auto v = parse(R"({"b":{"y":1,"X":2},"a":[{"d":1,"c":2}],"B":0,"é":1,"e":2})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(write(sorted(*v)), R"({"B":0,"a":[{"c":2,"d":1}],"b":{"X":2,"y":1},"e":2,"é":1})");
}

}  // namespace
}  // namespace ovix::json
