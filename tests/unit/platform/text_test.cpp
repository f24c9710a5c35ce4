#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\u3000账号\u3000", "账号"},              // ideographic space
      {"\u00a0\u2003x\u2029\u205f\u0085", "x"},  // no-break, em space, paragraph sep, math space, NEL
      {"\u1680\u202fx\u200a\u2028\u000b\u000c", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not white space
      {"\ufeffx", "\ufeffx"},              // nor is the byte-order mark
      {"\xff x \xff", "\xff x \xff"},      // invalid bytes are never removed
      {" \xe3\x80", "\xe3\x80"},           // truncated U+3000 is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
  EXPECT_EQ(trim_start("\u3000 a "), "a ");
  EXPECT_EQ(trim_end(" a \u3000"), " a");
  EXPECT_TRUE(is_blank("\u3000\t "));
  EXPECT_FALSE(is_blank(" . "));
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubsequence) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"青屿知学 ok", "青屿知学 ok"},
      {"a\xff"
       "b",
       "a" + fffd + "b"},
      {"\xe4\xb8", fffd},  // truncated three-byte sequence: one replacement
      {"\xe4\xb8x", fffd + "x"},
      {"\xf0\x9f\x98", fffd},                           // truncated four-byte sequence
      {"\xc0\xaf", fffd + fffd},                        // overlong form
      {"\xed\xa0\x80", fffd + fffd + fffd},             // encoded surrogate
      {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\x80\x80", fffd + fffd},                        // lone continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.in)));
  }
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x98\x80"));
}

}  // namespace
}  // namespace ovix::text

namespace ovix::text {
namespace {

TEST(TextFill, PutsValuesInPlaceOfMarkersInOrder) {
  struct Case {
    std::string_view tmpl;
    std::initializer_list<std::string_view> values;
    std::string_view out;
  };
  const Case cases[] = {
      {"约课平台返回异常（HTTP {}）", {"502"}, "约课平台返回异常（HTTP 502）"},
      {"扣除 ¥{:.2}，余额 ¥{:.2}", {"30.00", "58.50"}, "扣除 ¥30.00，余额 ¥58.50"},
      {"{} 和 {}", {"a"}, "a 和 {}"},  // markers past the last value stay
      {"没有标记", {"x"}, "没有标记"},
      {"{}{}", {"", "b"}, "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill(c.tmpl, c.values), c.out) << c.tmpl;
}

}  // namespace
}  // namespace ovix::text
