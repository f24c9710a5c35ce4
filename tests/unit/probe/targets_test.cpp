/*
 * Checks the built-in list of probe targets, the reading of one target from JSON, and the
 * timestamp format. The JSON cases go through read_probe, which folds a parse error, a conversion
 * error or the fields read into one string, so one table of inputs and expected texts covers
 * success and failure alike. Error texts are compared in full, so a change in the reader's wording
 * fails here too.
 */
#include "probe/targets.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "json/json.hpp"
#include "probe/time.hpp"
#include "support/round_trip.hpp"

namespace ovix {
namespace {

using namespace std::chrono;

TEST(ProbeTargets, TwoPublicResolversOnPort443InOrder) {
  auto targets = probe::baseline_targets();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].label, "阿里公共 DNS");
  EXPECT_EQ(targets[1].label, "腾讯公共 DNS");
  // Hosts must be literal IPv4 addresses, which can be reached without a DNS lookup first. The
  // pattern limits the digits, not the values.
  const std::regex ipv4(R"((\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3}))");
  for (const auto& t : targets) {
    EXPECT_EQ(t.port, 443);
    EXPECT_TRUE(std::regex_match(t.host, ipv4)) << t.host;
  }
  targets[0].host = "changed";
  EXPECT_NE(probe::baseline_targets()[0].host, "changed");  // a new list each call
}

// The fields as read: the service sends either form.
std::string read_probe(const std::string& text) {
  auto v = json::parse(text);
  if (!v) return "parse error: " + v.error();
  auto r = json::from_json<ProbeTarget>(*v);
  if (!r) return "error: " + r.error();
  return r->host + " " + std::to_string(r->port) + " " + r->label.value_or("<none>");
}

TEST(ProbeTargets, ReadFromEitherFormWithTheReadersTexts) {
  // An absent label and a null one both read as no label, and the array form may leave it out.
  // 65535 is the largest u16: 70000 must be refused, not wrapped to 4464.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"host":"h","port":443})", "h 443 <none>"},
      {R"({"host":"h","port":443,"label":null})", "h 443 <none>"},
      {R"(["h",443])", "h 443 <none>"},
      {R"(["h",443,"上海"])", "h 443 上海"},
      {R"(["h"])", "error: invalid length 1, expected struct ProbeTarget with 3 elements"},
      {R"({"host":"h","port":70000})", "error: invalid value: integer `70000`, expected u16"},
      {R"({"host":"h","port":-1})", "error: invalid value: integer `-1`, expected u16"},
      {R"({"host":"h","port":65535})", "h 65535 <none>"},
      {R"({"host":"h","port":443.0})", "error: invalid type: floating point `443.0`, expected u16"},
      {R"({"port":443})", "error: missing field `host`"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(read_probe(in), want) << in;
}

TEST(ProbeTargets, ReadBackWhatTheTableWrites) {
  EXPECT_EQ(test::round_trip(ProbeTarget{"h", 443, "l"}), "");
}

TEST(ProbeTime, IsoFormPadsAndTruncates) {
  const sys_days day = 2026y / March / 5;
  struct Case {
    system_clock::time_point at;
    const char* expected;
  };
  // In the third case 59 s plus 999900 us is 59.9999 s; rounding to milliseconds would carry it
  // into the next minute, 00:01:00.000.
  const Case cases[] = {
      {day + 1ms, "2026-03-05T00:00:00.001Z"},
      {day + 7h + 8min + 9s + 45ms, "2026-03-05T07:08:09.045Z"},
      {day + 59s + 999900us, "2026-03-05T00:00:59.999Z"},  // truncated, never rounded
      {sys_days(1970y / January / 1), "1970-01-01T00:00:00.000Z"},
      {sys_days(2024y / February / 29) + 23h + 59min + 59s, "2024-02-29T23:59:59.000Z"},
      {sys_days(2199y / December / 31) + 999ms, "2199-12-31T00:00:00.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(probe::iso_from(c.at), c.expected);

  const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  EXPECT_TRUE(std::regex_match(probe::now_iso(), form)) << probe::now_iso();
}

}  // namespace
}  // namespace ovix
