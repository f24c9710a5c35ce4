/*
 * Feeds JSON text to the record readers and compares the outcome with an exact string, so accepted
 * values and the wording of refusals are both fixed. A case picks a reader instantiation; the
 * helper parses the text, converts it to the record and serializes the record again, or returns
 * the first error it meets. Because results are judged through the writer, a member left out of
 * the input shows up in the expected text with its default or null. BookRequest has its own helper
 * and table, which look at the struct members directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "types/records.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

// Reads `text` as T and answers its compact form, or "error: " and the reader's text.
template <class T>
std::string read(const std::string& text) {
  auto v = json::parse(text);
  // Malformed JSON gets a prefix of its own, so a case that wants `error: ` also proves that the
  // text parsed and that the record reader was what refused it.
  if (!v) return "parse error: " + v.error();
  // `T` can't be deduced from the text, so callers name it, as in `read<Features>`.
  auto r = json::from_json<T>(*v);
  if (!r) return "error: " + r.error();
  // The output is in the writer's key order and number format, whatever the input looked like:
  // `[false]` read as Features comes back as an object with four keys.
  return serialize(*r);
}

// One row of the table. The record type is hidden behind `reader`, which lets rows for different
// records share one array and one loop.
struct Case {
  std::function<std::string(const std::string&)> reader;
  std::string in;
  std::string want;
};

// These names are pointers to instantiations of `read`, all with the same signature, which keeps
// the rows below short.
const auto account = read<AccountInfo>;
const auto features = read<Features>;
const auto maintenance = read<Maintenance>;
const auto reward = read<RewardItem>;
const auto points = read<PointsInfo>;
const auto check_in = read<CheckInResult>;
// The optional reader turns `null` into none, which serializes as `null` again, where `account`
// refuses it. Any other value goes by the AccountInfo rules, with the same error texts.
const auto maybe_account = read<std::optional<AccountInfo>>;

// Members without the surrounding braces, so a case can put further keys before or after them. The
// whole numbers 12 and 2 are given for floating-point members on purpose: they are accepted and
// come back as 12.0 and 2.0.
const std::string kPoints =
    R"("totalPoints":12,"availablePoints":10.5,"usedPoints":1.5,"checkedInToday":true,"todayPoints":2,)"
    R"("isWeekend":false,"streakDays":3,"checkInCount":40,"rewards":[])";
// A complete object, braces included. The CheckInResult cases cut off its last character, the
// closing brace, and append `awarded` and `already`, so this text must keep ending in a single
// `}`.
const std::string kPointsOut =
    R"({"totalPoints":12.0,"availablePoints":10.5,"usedPoints":1.5,"checkedInToday":true,"todayPoints":2.0,)"
    R"("isWeekend":false,"streakDays":3,"checkInCount":40,"rewards":[]})";

// Keys match exactly and unknown ones are skipped, so `PhoneMasked` is ignored and `phoneMasked`
// is then reported missing. An absent nullable member reads as none, but a repeated key is refused
// even if both values are valid. Arrays fill members by position, in the writer's order:
// `["a","p",null,"n"]` puts `n` into `benefitNote`. CheckInResult takes objects alone, and its
// PointsInfo keys sit beside its own in any order.
TEST(RecordReaders, AcceptAndRefuseWithTheirTexts) {
  // An array must cover nullable members too, so two elements for AccountInfo's four are refused,
  // while Features has defaults and `[false]` changes `optimize` alone. Integer members need
  // integer notation and the i64 range: 5e2 fails as the float `500.0`, 9223372036854775808 is one
  // past the maximum, and -9223372036854775808 is the accepted minimum. A bad value is reported
  // before any missing field: `{"totalPoints":"12"}` gives the type error although the other
  // members are absent.
  const Case cases[] = {
      // AccountInfo
      {account, R"({"account":"a","phoneMasked":"p"})",
       R"({"account":"a","phoneMasked":"p","entitlementUntil":null,"benefitNote":null})"},
      {account, R"({"account":"a","phoneMasked":"p","entitlementUntil":null,"nickname":{"x":[1]}})",
       R"({"account":"a","phoneMasked":"p","entitlementUntil":null,"benefitNote":null})"},
      {account, R"({"account":"a","phoneMasked":"p","benefitNote":"VIP"})",
       R"({"account":"a","phoneMasked":"p","entitlementUntil":null,"benefitNote":"VIP"})"},
      {account, R"({"account":"a"})", "error: missing field `phoneMasked`"},
      {account, R"({"account":"a","PhoneMasked":"p"})", "error: missing field `phoneMasked`"},
      {account, R"({"account":"a","account":"b","phoneMasked":"p"})", "error: duplicate field `account`"},
      {account, R"({"account":null,"phoneMasked":"p"})", "error: invalid type: null, expected a string"},
      {account, R"({"account":7,"phoneMasked":"p"})", "error: invalid type: integer `7`, expected a string"},
      {account, R"({"account":"a","phoneMasked":"p","entitlementUntil":5})",
       "error: invalid type: integer `5`, expected a string"},
      {account, R"(["a","p",null,"n"])",
       R"({"account":"a","phoneMasked":"p","entitlementUntil":null,"benefitNote":"n"})"},
      {account, R"(["a","p"])", "error: invalid length 2, expected struct AccountInfo with 4 elements"},
      {account, R"(["a","p",null,null,1])", "error: invalid length 5, expected fewer elements in array"},
      {account, R"("a")", "error: invalid type: string \"a\", expected struct AccountInfo"},
      {account, "null", "error: invalid type: null, expected struct AccountInfo"},
      {maybe_account, " null", "null"},
      {maybe_account, R"({"account":"a","phoneMasked":"p"})",
       R"({"account":"a","phoneMasked":"p","entitlementUntil":null,"benefitNote":null})"},
      {maybe_account, R"({"account":"a"})", "error: missing field `phoneMasked`"},

      // Features and Maintenance: every key defaulted
      {features, "{}", R"({"optimize":true,"booking":true,"checkin":true,"installer":true})"},
      {features, R"({"booking":false})",
       R"({"optimize":true,"booking":false,"checkin":true,"installer":true})"},
      {features, "[false]", R"({"optimize":false,"booking":true,"checkin":true,"installer":true})"},
      {features, "[]", R"({"optimize":true,"booking":true,"checkin":true,"installer":true})"},
      {features, "[true,true,true,true,true]", "error: invalid length 5, expected fewer elements in array"},
      {features, R"({"booking":null})", "error: invalid type: null, expected a boolean"},
      {features, R"({"booking":"false"})", "error: invalid type: string \"false\", expected a boolean"},
      {features, R"({"Booking":false})",
       R"({"optimize":true,"booking":true,"checkin":true,"installer":true})"},
      {features, "true", "error: invalid type: boolean `true`, expected struct Features"},
      {maintenance, "{}", R"({"enabled":false,"message":""})"},
      {maintenance, R"({"enabled":true,"message":"维护中"})", R"({"enabled":true,"message":"维护中"})"},
      {maintenance, R"({"enabled":null})", "error: invalid type: null, expected a boolean"},
      {maintenance, R"({"message":null})", "error: invalid type: null, expected a string"},
      {maintenance, "[true]", R"({"enabled":true,"message":""})"},

      // RewardItem
      {reward, R"({"id":1,"title":"t","pointsRequired":5,"stock":0})",
       R"({"id":1,"title":"t","pointsRequired":5,"stock":0,"category":null})"},
      {reward, R"([1,"t",5,0,null])", R"({"id":1,"title":"t","pointsRequired":5,"stock":0,"category":null})"},
      {reward, R"([1,"t",5,0])", "error: invalid length 4, expected struct RewardItem with 5 elements"},
      {reward, R"({"id":1.0,"title":"t","pointsRequired":5,"stock":0})",
       "error: invalid type: floating point `1.0`, expected i64"},
      {reward, R"({"id":"1","title":"t","pointsRequired":5,"stock":0})",
       "error: invalid type: string \"1\", expected i64"},
      {reward, R"({"id":9223372036854775808,"title":"t","pointsRequired":5,"stock":0})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {reward, R"({"id":-9223372036854775808,"title":"t","pointsRequired":5,"stock":-1})",
       R"({"id":-9223372036854775808,"title":"t","pointsRequired":5,"stock":-1,"category":null})"},
      {reward, R"({"id":1,"title":"t","pointsRequired":5e2,"stock":0})",
       "error: invalid type: floating point `500.0`, expected i64"},

      // PointsInfo
      {points, "{" + kPoints + "}", kPointsOut},
      {points, "[12,10.5,1.5,true,2,false,3,40,[]]", kPointsOut},
      {points, "[12,10.5,1.5,true,2,false,3,40]",
       "error: invalid length 8, expected struct PointsInfo with 9 elements"},
      {points, R"({"totalPoints":"12"})", "error: invalid type: string \"12\", expected f64"},
      {points, R"({"streakDays":3.0})", "error: invalid type: floating point `3.0`, expected i64"},
      {points,
       R"({"totalPoints":12,"availablePoints":10.5,"usedPoints":1.5,"checkedInToday":true,)"
       R"("todayPoints":2,"isWeekend":false,"streakDays":3,"checkInCount":40})",
       "error: missing field `rewards`"},
      {points, R"({"rewards":null})", "error: invalid type: null, expected a sequence"},
      {points, R"({"rewards":[{"id":1,"title":"t","pointsRequired":5}]})", "error: missing field `stock`"},
      {points, R"({"rewards":["x"]})", "error: invalid type: string \"x\", expected struct RewardItem"},
      {points, "{" + kPoints + R"(,"rewards":[[1,"t",5,0,"c"]]})", "error: duplicate field `rewards`"},

      // CheckInResult: object only, PointsInfo keys flattened
      {check_in, "{" + kPoints + R"(,"awarded":2,"already":true,"extra":[1]})",
       kPointsOut.substr(0, kPointsOut.size() - 1) + R"(,"awarded":2.0,"already":true})"},
      {check_in, R"({"awarded":2,"already":true,)" + kPoints + "}",
       kPointsOut.substr(0, kPointsOut.size() - 1) + R"(,"awarded":2.0,"already":true})"},
      {check_in, "[]", "error: invalid type: sequence, expected struct CheckInResult"},
      {check_in, "{" + kPoints + R"(,"awarded":2})", "error: missing field `already`"},
      {check_in, "{" + kPoints + R"(,"already":true})", "error: missing field `awarded`"},
      {check_in, "{" + kPoints + R"(,"awarded":2,"awarded":3,"already":true})",
       "error: duplicate field `awarded`"},
      {check_in, "{" + kPoints + R"(,"totalPoints":1,"awarded":2,"already":true})",
       "error: duplicate field `totalPoints`"},
      {check_in, R"({"awarded":2,"already":true,"totalPoints":1})", "error: missing field `availablePoints`"},
      {check_in, "{" + kPoints + R"(,"awarded":"2","already":true})",
       "error: invalid type: string \"2\", expected f64"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the input is printed because the rows
  // carry no name.
  for (const auto& c : cases) EXPECT_EQ(c.reader(c.in), c.want) << c.in;
}

// Joins the members with `|` instead of serializing, so a value read into the wrong member shows
// up as a shifted column. Spaces stay visible as well: ` 小明 ` keeps both of its own.
std::string book(const std::string& text) {
  auto v = json::parse(text);
  if (!v) return "parse error: " + v.error();
  auto r = json::from_json<BookRequest>(*v);
  if (!r) return "error: " + r.error();
  return std::to_string(r->slot_id) + "|" + r->child_name + "|" + r->child_account + "|" + r->contact_phone +
         "|" + r->method;
}

// All five members are required, and the first one missing in member order is named: with
// `childAccount` and `method` both absent, the error is about `childAccount`. Duplicates and wrong
// types come first, so `{"slotId":1,"slotId":2}` complains about the repeat and not about the
// other four keys. The array form needs exactly five elements, and 9223372036854775807 is the
// largest slot id that fits.
TEST(BookRequestReader, ReadsTheArgumentLikeTheShellDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"slotId":5,"childName":" 小明 ","childAccount":"","contactPhone":"1","method":"free","x":1})",
       "5| 小明 ||1|free"},
      {R"([9223372036854775807,"a","b","c","wxpay"])", "9223372036854775807|a|b|c|wxpay"},
      {R"({"childName":"a"})", "error: missing field `slotId`"},
      {R"({"slotId":1,"childName":"a","contactPhone":"c"})", "error: missing field `childAccount`"},
      {R"({"slotId":1,"childName":"a","childAccount":"b","contactPhone":"c"})",
       "error: missing field `method`"},
      {R"({"slotId":1,"slotId":2})", "error: duplicate field `slotId`"},
      {R"({"SlotId":1,"childName":"a","childAccount":"b","contactPhone":"c","method":"free"})",
       "error: missing field `slotId`"},
      {R"({"slotId":1.0})", "error: invalid type: floating point `1.0`, expected i64"},
      {R"({"slotId":"1"})", "error: invalid type: string \"1\", expected i64"},
      {R"({"slotId":1,"method":null})", "error: invalid type: null, expected a string"},
      {R"([1,"a","b"])", "error: invalid length 3, expected struct BookRequest with 5 elements"},
      {R"([1,"a","b","c","free","x"])", "error: invalid length 6, expected fewer elements in array"},
      {R"("req")", "error: invalid type: string \"req\", expected struct BookRequest"},
      {"3", "error: invalid type: integer `3`, expected struct BookRequest"},
      {"null", "error: invalid type: null, expected struct BookRequest"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(book(in), want) << in;
}

}  // namespace
}  // namespace ovix
