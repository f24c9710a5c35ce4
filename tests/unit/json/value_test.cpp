#include "json/value.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ovix::json
