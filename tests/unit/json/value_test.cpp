#include "json/value.hpp"

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace ovix::json {
namespace {

TEST(JsonValue, KeepsMemberOrderAndReplacesInPlace) {
  Value v;
  v.set("b", 1);
  v.set("a", "x");
  v.set("b", true);
  ASSERT_EQ(v.as_object().size(), 2u);
  EXPECT_EQ(v.as_object()[0].first, "b");
  EXPECT_TRUE(v.find("b")->as_bool());
  EXPECT_EQ(v.find("missing"), nullptr);
}

TEST(JsonValue, LargeUnsignedStaysUnsigned) {
  EXPECT_TRUE(Value(18446744073709551615ull).is_uint());
  EXPECT_TRUE(Value(5ull).is_int());
}

TEST(JsonValue, TextsOfEveryLengthSurviveCopiesMovesAndGrowth) {
  // Around the lengths kept in place (14 for texts, 15 for keys) and well beyond.
  for (std::size_t n : {0u, 1u, 14u, 15u, 16u, 300u}) {
    const std::string text(n, 'k');
    Value v = parse("[1,2]").value();  // sized exactly by the reader
    for (int i = 0; i < 20; ++i) v.push_back(text);
    Value record;
    record.set(text, v);
    record.set("after", text);

    Value copy = record;
    copy.set("after", "changed");
    EXPECT_EQ(record.find("after")->as_string(), text) << n;
    EXPECT_EQ(record.as_object()[0].first, text) << n;
    ASSERT_EQ(record.find(text)->as_array().size(), 22u) << n;
    EXPECT_EQ(record.find(text)->as_array()[21].as_string(), text) << n;
    EXPECT_NE(copy, record);
    copy.set("after", text);
    EXPECT_EQ(copy, record) << n;

    // A value taken out of its own parent replaces the parent whole.
    Value moved = std::move(copy);
    moved = std::move(moved.as_object()[0].second);
    EXPECT_EQ(moved, v) << n;
    EXPECT_EQ(write(moved), write(v));
  }
}

}  // namespace
}  // namespace ovix::json
