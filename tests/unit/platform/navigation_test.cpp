// Where the web views' pages may go: the links the desktop opens, the site window's pages and what
// it hands to the browser, origins.
#include "platform/navigation.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/log_sink.hpp"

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

// The site window saves nothing and opens the browser only for what the user's own action asked.
TEST(Navigation, TheSiteWindowHandsOutOnlyWhatTheUserAskedForAndSavesNothing) {
  struct Case {
    const char* what;
    bool new_window, top_frame, same_origin, showable, by_user;
    SiteAction want;
  };
  const Case cases[] = {
      {"the site's own page", false, true, true, true, false, SiteAction::show},
      {"a third party's frame", false, false, false, true, false, SiteAction::show},
      {"a user's link off the site", false, true, false, true, true, SiteAction::open_outside},
      {"a script's navigation off the site", false, true, false, true, false, SiteAction::refuse},
      {"a user's link to a file", false, true, true, false, true, SiteAction::open_outside},
      {"a page that sends a file", false, true, true, false, false, SiteAction::refuse},
      {"a frame's file, even after a click", false, false, false, false, true, SiteAction::refuse},
      {"a user's new window", true, false, false, false, true, SiteAction::open_outside},
      {"a script's pop-up", true, false, true, true, false, SiteAction::refuse},
  };
  for (const auto& c : cases) {
    SiteRequest r{c.new_window, c.top_frame, c.same_origin, c.showable, c.by_user, "https://x.example"};
    EXPECT_EQ(site_window_action(r), c.want) << c.what;
  }
}

TEST(Navigation, ARefusalIsLoggedWithTheOriginOnly) {
  std::vector<std::string> lines;
  test::ScopedLogSink sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::warn) lines.emplace_back(message);
  });
  SiteRequest script{false, true, false, true, false, "https://x.example"};
  EXPECT_EQ(site_window_action(script), SiteAction::refuse);
  SiteRequest own{false, true, true, true, false, "https://book.example"};
  EXPECT_EQ(site_window_action(own), SiteAction::show);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "[OVIX] booking site: refused a page off the site that no click or key led to "
            "(https://x.example)");
}

TEST(Navigation, AResponseCountsAsTheUsersWhenItsNavigationsNewestNoteSaysSo) {
  NavigationStarts starts;
  EXPECT_FALSE(starts.by_user("https://x.example/a"));
  starts.note("https://x.example/a#top", true);
  EXPECT_TRUE(starts.by_user("https://x.example/a"));
  EXPECT_TRUE(starts.by_user("https://x.example/a#other"));
  EXPECT_FALSE(starts.by_user("https://x.example/a?b"));
  // A script's later navigation to the same page is not the user's.
  starts.note("https://x.example/a", false);
  EXPECT_FALSE(starts.by_user("https://x.example/a"));
  // The oldest notes go; the newest stay.
  starts.note("https://x.example/first", true);
  for (std::size_t i = 1; i < NavigationStarts::kKept; ++i)
    starts.note("https://x.example/" + std::to_string(i), true);
  EXPECT_TRUE(starts.by_user("https://x.example/first"));
  starts.note("https://x.example/last", true);
  EXPECT_FALSE(starts.by_user("https://x.example/first"));
  EXPECT_TRUE(starts.by_user("https://x.example/last"));
}

}  // namespace
}  // namespace ovix::platform
