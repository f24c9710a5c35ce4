// Where the web views' pages may go: the links the desktop opens, the site window's pages, origins.
#include "platform/navigation.hpp"

#include <gtest/gtest.h>

#include <map>

namespace ovix::platform {
namespace {

TEST(Navigation, WhichSchemesGoOutAndWhichTheSiteWindowLoads) {
  struct Case {
    std::string_view scheme;
    bool out_of_any_link, out_of_a_web_link, site_loads;
  };
  const Case cases[] = {
      {"http", true, true, true},    {"https", true, true, true},   {"mailto", true, false, false},
      {"tel", true, false, false},   {"about", false, false, true}, {"data", false, false, true},
      {"blob", false, false, true},  {"file", false, false, false}, {"javascript", false, false, false},
      {"ovix", false, false, false}, {"", false, false, false},     {"HTTPS", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opens_outside(c.scheme, false), c.out_of_any_link) << c.scheme;
    EXPECT_EQ(opens_outside(c.scheme, true), c.out_of_a_web_link) << c.scheme;
    EXPECT_EQ(site_window_may_load(c.scheme), c.site_loads) << c.scheme;
  }
}

TEST(Navigation, OriginsInLowerCaseWithoutTheDefaultPort) {
  EXPECT_EQ(web_origin("HTTPS", "Booking.Example.COM", 443), "https://booking.example.com");
  EXPECT_EQ(web_origin("http", "example.com", 80), "http://example.com");
  EXPECT_EQ(web_origin("http", "example.com", 443), "http://example.com:443");
  EXPECT_EQ(web_origin("https", "127.0.0.1", 8443), "https://127.0.0.1:8443");
  EXPECT_EQ(web_origin("https", "example.com", -1), "https://example.com");
}

TEST(Navigation, SiteWindowOptionsAndTheOriginItsPagesStayOn) {
  const std::map<std::string, std::string> origins{
      {"https://book.example/a", "https://book.example"},
      {"https://book.example", "https://book.example"},
      {"https://other.example", "https://other.example"},
      {"ftp://book.example/a", "ftp://book.example"},
  };
  OriginOf origin_of = [&](const std::string& uri) -> std::optional<std::string> {
    auto it = origins.find(uri);
    if (it == origins.end()) return std::nullopt;
    return it->second;
  };
  auto options = [](std::string label, std::string url, std::string allowed) {
    SiteWindowOptions o;
    o.label = std::move(label);
    o.url = std::move(url);
    o.allowed_origin = std::move(allowed);
    return o;
  };
  struct Case {
    SiteWindowOptions o;
    std::string_view scheme;
    std::string want;  // the origin, or the error
    bool ok;
  };
  SiteWindowOptions bad_title = options("booking-site", "https://book.example/a", "");
  bad_title.title = "\xff";
  SiteWindowOptions bad_script = options("booking-site", "https://book.example/a", "");
  bad_script.init_script = "a\xc3";
  const Case cases[] = {
      {options("booking-site", "https://book.example/a", ""), "https", "https://book.example", true},
      {options("booking-site", "https://book.example/a", "https://book.example"), "https",
       "https://book.example", true},
      {options("", "https://book.example/a", ""), "https", "invalid window label", false},
      {options("main", "https://book.example/a", ""), "https", "invalid window label", false},
      {options("booking-site", "ftp://book.example/a", ""), "ftp", "invalid url: ftp://book.example/a",
       false},
      {options("booking-site", "https:nohost", ""), "https", "invalid url: https:nohost", false},
      {options("booking-site", "https://book.example/a", "https://other.example"), "https",
       "the page is not on the allowed origin", false},
      {options("booking-site", "https://book.example/a", "not an origin"), "https",
       "the page is not on the allowed origin", false},
      {bad_title, "https", "invalid window options", false},
      {bad_script, "https", "invalid window options", false},
  };
  for (const auto& c : cases) {
    auto got = site_window_origin(c.o, c.scheme, origin_of);
    ASSERT_EQ(got.ok(), c.ok) << c.o.label << " " << c.o.url << " " << c.o.allowed_origin;
    EXPECT_EQ(got.ok() ? *got : got.error(), c.want);
  }
}

}  // namespace
}  // namespace ovix::platform
