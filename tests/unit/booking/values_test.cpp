/*
 * Checks the conversions that turn loosely typed JSON from the booking platform into plain
 * numbers, texts, weekdays and tiers, and the escaping of values put into paths. No server or app
 * is involved: each test runs a table of inputs through a function and compares the results. The
 * as:: readers take a pointer to the value found under a key, where null means the key is absent.
 * Unusable input yields an empty or default value, not an error.
 */
#include "booking/values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "booking/answers.hpp"
#include "booking/booking.hpp"
#include "booking/transport.hpp"
#include "json/json.hpp"

namespace ovix::booking {
namespace {

// What a conversion is handed: the value present under a key.
json::Value present(const std::string& text) {
  auto v = json::parse(text);
  // A non-fatal check, as ASSERT cannot be used in a function that returns a value; a bad literal
  // is reported and read as null.
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : json::Value();
}

TEST(BookingValues, NumberReading) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* json;
    std::optional<double> want;
  };
  // The whole string must be a decimal number: blanks, grouping commas, hex, full-width digits or
  // an exponent without digits give nothing. Infinity is accepted in words, and 1e999 overflows to
  // it. 18446744073709551615 is 2^64 - 1 and is rounded to the nearest double, 2^64.
  const Case cases[] = {
      {"12.5", 12.5},       {"\"12.5\"", 12.5},
      {"\"1.25e1\"", 12.5}, {"-3", -3.0},
      {"\".5\"", 0.5},      {"\"5.\"", 5.0},
      {"\"+3\"", 3.0},      {"\"-0.25E+2\"", -25.0},
      {"\"inf\"", inf},     {"\"-Infinity\"", -inf},
      {"\"1e999\"", inf},   {"18446744073709551615", 18446744073709551615.0},
      {"\" 12.5\"", {}},    {"\"12.5 \"", {}},
      {"\"12,5\"", {}},     {"\"1,000\"", {}},
      {"\"0x10\"", {}},     {"\"0x1p3\"", {}},
      {"\"\"", {}},         {"\".\"", {}},
      {"\"e5\"", {}},       {"\"1e\"", {}},
      {"\"1e+\"", {}},      {"\"nan(1)\"", {}},
      {"\"infin\"", {}},    {"\"12\\u3000\"", {}},
      {"\"１２\"", {}},     {"true", {}},
      {"null", {}},         {"[1]", {}},
      {"{\"a\":1}", {}},
  };
  for (const auto& c : cases) {
    json::Value v = present(c.json);
    auto got = as::number(&v);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.json;
    if (c.want) {
      EXPECT_EQ(*got, *c.want) << c.json;
    }
  }
  // NaN differs from itself, so it cannot go through the equality check of the table.
  json::Value nan_text("NaN");
  auto nan = as::number(&nan_text);
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_FALSE(as::number(nullptr));
  // Only objects are looked into.
  EXPECT_FALSE(json::read_lenient<WalletSummary>(json::Value(12.5)).stored_balance_sum_cny);
  EXPECT_FALSE(json::read_lenient<WalletSummary>(present(R"({"other":1})")).stored_balance_sum_cny);
}

TEST(BookingValues, IntegerConversionSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    double in;
    std::int64_t want;
  };
  // Fractions are cut towards zero, so -0.5 gives 0. 2^63 is one more than the largest int64 and
  // saturates to it, while 9223372036854774784, which is 2^63 - 1024 and the largest double below
  // 2^63, converts exactly.
  const Case cases[] = {{12.9, 12},
                        {-12.9, -12},
                        {0.0, 0},
                        {-0.5, 0},
                        {1e300, max},
                        {-1e300, min},
                        {inf, max},
                        {-inf, min},
                        {9223372036854775808.0, max},
                        {-9223372036854775808.0, min},
                        {9223372036854774784.0, 9223372036854774784}};
  for (const auto& c : cases) EXPECT_EQ(to_i64(c.in), c.want) << c.in;
  EXPECT_EQ(to_i64(std::nan("")), 0);
}

TEST(BookingValues, TextAndTime) {
  const json::Value x("x"), five(5), null;
  EXPECT_EQ(as::text(&x), "x");
  EXPECT_EQ(as::text(&five), "");
  EXPECT_EQ(as::text(&null), "");
  EXPECT_EQ(as::text(nullptr), "");
  struct Case {
    const char* json;
    const char* want;
  };
  // Text is cut after five bytes, so "09:30:00" gives "09:30". In "09:3时0" the fifth byte lies
  // inside the three-byte 时, and the text stays whole instead of being split within a character.
  // The number 930 is not text and gives "".
  const Case cases[] = {
      {"\"09:30:00\"", "09:30"},  {"\"9:30\"", "9:30"},    {"\"09:30\"", "09:30"}, {"930", ""}, {"\"\"", ""},
      {"\"09:3时0\"", "09:3时0"}, {"\"09:30时\"", "09:30"}};
  for (const auto& c : cases) {
    json::Value v = present(c.json);
    EXPECT_EQ(as::hour_minute(&v), c.want) << c.json;
  }
  EXPECT_EQ(as::hour_minute(nullptr), "");
}

TEST(BookingValues, DayOfWeek) {
  struct Case {
    const char* json;
    int want;
  };
  // Whole numbers keep their low 8 bits: 258 - 256 = 2, and 2^64 - 1 gives 255. A negative, a
  // fraction, a string or a missing value falls back to 1, whereas 0 stays 0.
  const Case cases[] = {
      {"3", 3}, {"0", 0}, {"258", 2}, {"-1", 1}, {"2.5", 1}, {"\"3\"", 1}, {"18446744073709551615", 255}};
  for (const auto& c : cases) {
    json::Value v = present(c.json);
    EXPECT_EQ(as::day_of_week(&v), c.want) << c.json;
  }
  EXPECT_EQ(as::day_of_week(nullptr), 1);
}

TEST(BookingValues, TierTable) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> key;
    std::string label;
    std::optional<double> fee;
  };
  // Keys are trimmed, including U+3000, and lower-cased, and starter and explorer are mapped to
  // other names. Unknown or blank text has no key and gets the general label without a fee;
  // native_free has no fee either, but keeps its own label.
  const Case cases[] = {
      {" Starter ", "beginner", "引导开口场", 30.0},
      {"EXPLORER", "immersion", "全英文沉浸场", 59.0},
      {"native_free", "native_free", "免费外教带玩", std::nullopt},
      {"Summer_Speaking_2", "summer_speaking_2", "暑期长期开口场(第二期)", 413.0},
      {"native_1v3", "native_1v3", "1对3 外教带玩", 49.0},
      {"custom_1v1\u3000", "custom_1v1", "定制1对1课程", 79.0},
      {"platinum", std::nullopt, "社区联机", std::nullopt},
      {"  ", std::nullopt, "社区联机", std::nullopt},
      {std::nullopt, std::nullopt, "社区联机", std::nullopt},
  };
  for (const auto& c : cases) {
    auto key = normalize_tier(c.text);
    EXPECT_EQ(key, c.key) << c.text.value_or("(none)");
    auto meta = tier_meta(key);
    EXPECT_EQ(meta.label, c.label);
    EXPECT_EQ(meta.fee_cny, c.fee);
  }
  // tier_meta takes keys as they are: no trimming, no case folding.
  EXPECT_EQ(tier_meta(std::string("Beginner")).label, "社区联机");
}

TEST(BookingValues, PathValuesAreEscaped) {
  EXPECT_EQ(escape("2026-12-14"), "2026-12-14");
  EXPECT_EQ(escape("T_1.a~"), "T_1.a~");
  EXPECT_EQ(escape("a/b?c#d&e=f g"), "a%2Fb%3Fc%23d%26e%3Df%20g");
  // Dots inside a longer value stay, as in "T_1.a~", but ".." alone is escaped because as a path
  // segment it means the parent.
  EXPECT_EQ(escape(".."), "%2E%2E");
  // Other characters are escaped byte by byte from their UTF-8 form, so 周 becomes three escapes.
  EXPECT_EQ(escape("周"), "%E5%91%A8");
}

}  // namespace
}  // namespace ovix::booking
