// Where the web views' pages may go: the links the desktop opens, the site window's pages and what
// it hands to the browser, origins.
#include "platform/navigation.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/log_sink.hpp"

namespace ovix::platform {
namespace {

// The flag passed to opens_outside narrows the choice: with true, mailto and tel stay in and just
// http and https go out. The upper-case row fails everywhere, so callers must lower the scheme
// before asking.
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

// A port is dropped only when it is the default of its own scheme: 443 vanishes for https but
// stays for http. A port of -1 means the URL named none. Origins are compared as strings, so one
// site must have one spelling.
TEST(Navigation, OriginsInLowerCaseWithoutTheDefaultPort) {
  EXPECT_EQ(web_origin("HTTPS", "Booking.Example.COM", 443), "https://booking.example.com");
  EXPECT_EQ(web_origin("http", "example.com", 80), "http://example.com");
  EXPECT_EQ(web_origin("http", "example.com", 443), "http://example.com:443");
  EXPECT_EQ(web_origin("https", "127.0.0.1", 8443), "https://127.0.0.1:8443");
  EXPECT_EQ(web_origin("https", "example.com", -1), "https://example.com");
}

TEST(Navigation, SiteWindowOptionsAndTheOriginItsPagesStayOn) {
  // Stands in for the engine's URL parser. The ftp page has an origin here and is still rejected
  // below, so the scheme is checked apart from the origin; https:nohost is absent and has none.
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
  // Fills the three fields the cases vary and leaves the others at their defaults.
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
  // The byte 0xff never occurs in UTF-8, and the script's 0xc3 below begins a two-byte character
  // that never ends. Both must be rejected as text before a window is made.
  SiteWindowOptions bad_title = options("booking-site", "https://book.example/a", "");
  bad_title.title = "\xff";
  SiteWindowOptions bad_script = options("booking-site", "https://book.example/a", "");
  bad_script.init_script = "a\xc3";
  // An empty allowed origin means the page's own origin is used. A given one must match the page,
  // and one that cannot be read as an origin fails the same way instead of counting as absent. The
  // label main is refused like an empty one.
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
    // An assertion, because the next line reads the value or the error depending on ok().
    ASSERT_EQ(got.ok(), c.ok) << c.o.label << " " << c.o.url << " " << c.o.allowed_origin;
    EXPECT_EQ(got.ok() ? *got : got.error(), c.want);
  }
}

// The default start has no flag set: neither the user nor the history list is behind it. This is
// the case with the fewest rights in the tables below.
constexpr NavigationStart kScript{};
constexpr NavigationStart kClick{.by_user = true};
// The stays flag separates a form from a link: the page it leads to is shown in this window even
// off the site, where a plain click goes to the browser.
constexpr NavigationStart kForm{.by_user = true, .stays = true};
constexpr NavigationStart kHistory{.history = true};

// What a site window shows, saves, refuses and hands to the browser, for each kind of request.
TEST(Navigation, TheSiteWindowShowsTheSiteAndWhereTheUsersFormsLeadAndHandsOutOnlyWhatTheUserAskedFor) {
  // Here away means that the window already shows a page off the site, and showable that the
  // engine can draw the response; what it cannot draw is treated as a file. The flags are
  // positional and must keep the order in which SiteRequest is filled below.
  struct Case {
    const char* what;
    bool new_window, top_frame, same_origin, away, showable;
    NavigationStart start;
    SiteAction want;
  };
  // Rows in pairs differ in one fact. A user's link off the site goes to the browser, but with
  // away set the same link is shown, so a payment is not torn out of its window. A file is decided
  // before that: a link to another site's file is saved, not handed out.
  const Case cases[] = {
      {"the site's own page", false, true, true, false, true, kScript, SiteAction::show},
      {"a third party's frame", false, false, false, false, true, kScript, SiteAction::show},
      {"a user's link off the site", false, true, false, false, true, kClick, SiteAction::open_outside},
      {"a script's navigation off the site", false, true, false, false, true, kScript, SiteAction::refuse},
      {"a user's form to a gateway", false, true, false, false, true, kForm, SiteAction::show},
      {"back to a page off the site", false, true, false, false, true, kHistory, SiteAction::show},
      {"a user's link from the gateway on", false, true, false, true, true, kClick, SiteAction::show},
      {"a script's navigation from the gateway elsewhere", false, true, false, true, true, kScript,
       SiteAction::refuse},
      {"a user's link to a file", false, true, true, false, false, kClick, SiteAction::save},
      {"a user's link to another site's file", false, true, false, false, false, kClick, SiteAction::save},
      {"a page that sends a file", false, true, true, false, false, kScript, SiteAction::refuse},
      {"a frame's file, even after a click", false, false, false, false, false, kClick, SiteAction::refuse},
      {"a user's new window of the site", true, false, true, false, false, kClick, SiteAction::show},
      {"a user's new window elsewhere", true, false, false, false, false, kClick, SiteAction::open_outside},
      {"a user's form into a new window", true, false, false, false, false, kForm, SiteAction::show},
      {"a user's new window from the gateway", true, false, false, true, false, kClick, SiteAction::show},
      {"a script's pop-up", true, false, true, false, true, kScript, SiteAction::refuse},
  };
  for (const auto& c : cases) {
    // The origin text is the same for every row, so the result has to come from the flags. The
    // text serves the log message.
    SiteRequest r{c.new_window, c.top_frame, c.same_origin, c.away, c.showable, c.start, "https://x.example"};
    EXPECT_EQ(site_window_action(r), c.want) << c.what;
  }
}

TEST(Navigation, ARefusalIsLoggedWithTheOriginOnly) {
  std::vector<std::string> lines;
  // Declared after the vector it writes to, so the sink is removed before the vector is destroyed.
  test::ScopedLogSink sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::warn) lines.emplace_back(message);
  });
  SiteRequest script{false, true, false, false, true, kScript, "https://x.example"};
  EXPECT_EQ(site_window_action(script), SiteAction::refuse);
  // A page that is shown must log nothing, which the single line below confirms.
  SiteRequest own{false, true, true, false, true, kScript, "https://book.example"};
  EXPECT_EQ(site_window_action(own), SiteAction::show);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "[OVIX] booking site: refused a page off the site that no click or key led to "
            "(https://x.example)");
}

TEST(Navigation, ANavigationsNewestNoteSaysHowItStarted) {
  // It takes both a form and a gesture to stay. A script can submit a form without the user, and
  // that must not open the window to other sites.
  EXPECT_EQ(navigation_start(NavigationKind::form, true).stays, true);
  EXPECT_EQ(navigation_start(NavigationKind::form, false).stays, false);  // a script's submit
  EXPECT_EQ(navigation_start(NavigationKind::link, true).stays, false);
  EXPECT_EQ(navigation_start(NavigationKind::history, false).history, true);
  NavigationStarts starts;
  // A page with no note gets the default start, so whatever was not recorded counts as a script's
  // doing.
  EXPECT_FALSE(starts.find("https://x.example/a").by_user);
  // The fragment is ignored both when noting and when finding, so #top, #other and no fragment are
  // one page. The query is part of the key: /a?b finds nothing.
  starts.note("https://x.example/a#top", kForm);
  EXPECT_TRUE(starts.find("https://x.example/a").stays);
  EXPECT_TRUE(starts.find("https://x.example/a#other").by_user);
  EXPECT_FALSE(starts.find("https://x.example/a?b").by_user);
  // A script's later navigation to the same page is not the user's.
  starts.note("https://x.example/a", kScript);
  EXPECT_FALSE(starts.find("https://x.example/a").by_user);
  // The oldest notes go; the newest stay.
  starts.note("https://x.example/first", kClick);
  // With first already noted, this adds kKept - 1 more, so exactly kKept newer notes exist and
  // first is the oldest of them. One further note pushes it out, and having just been looked up
  // does not save it.
  for (std::size_t i = 1; i < NavigationStarts::kKept; ++i)
    starts.note("https://x.example/" + std::to_string(i), kClick);
  EXPECT_TRUE(starts.find("https://x.example/first").by_user);
  starts.note("https://x.example/last", kClick);
  EXPECT_FALSE(starts.find("https://x.example/first").by_user);
  EXPECT_TRUE(starts.find("https://x.example/last").by_user);
}

// The engine's reports of one window, in the order it gives them, and what the window does.
class SiteWindowPages : public ::testing::Test {
 protected:
  static constexpr const char* kSite = "https://book.example";
  static constexpr const char* kGateway = "https://pay.example";
  static constexpr const char* kThird = "https://other.example";

  SiteAction go(SitePages& pages, const std::string& uri, NavigationKind kind, bool gesture,
                bool redirect = false) {
    pages.navigation(uri, kind, gesture, redirect);
    return pages.response(
        {.uri = uri, .origin = uri.substr(0, uri.find('/', 8)), .top_frame = true, .showable = true});
  }
  // The engine's report of a download link (or a blob's, or the viewer's save) the page followed,
  // then its question where to save it.
  SiteAction download(SitePages& pages, const std::string& uri, std::optional<std::string> origin,
                      bool gesture, bool from_viewer = false) {
    // The gesture reaches the decision only through this note, as the download call itself does
    // not carry it. Without it a user's click would look like a script's.
    pages.navigation(uri, NavigationKind::link, gesture, false);
    return pages.download(uri, origin, from_viewer);
  }
};

TEST_F(SiteWindowPages, AUsersPaymentFormStaysInTheWindowUntilTheUserIsBackOnTheSite) {
  // The last argument says who asked for the first page. The engine reports that load without a
  // gesture, so the start has to come from the opener.
  SitePages pages(kSite, std::string(kSite) + "/pay", kClick);
  EXPECT_EQ(go(pages, std::string(kSite) + "/pay", NavigationKind::other, false), SiteAction::show);
  // The form, and the gateway's redirect after the POST (the engine reports the form again).
  pages.navigation(std::string(kGateway) + "/pay", NavigationKind::form, true, false);
  EXPECT_EQ(go(pages, std::string(kGateway) + "/cashier", NavigationKind::form, true, true),
            SiteAction::show);
  // The gateway's own script on its own pages; a script's page elsewhere; the user's own steps.
  EXPECT_EQ(go(pages, std::string(kGateway) + "/step", NavigationKind::other, false), SiteAction::show);
  // A refused page does not move the window: it still counts as being on the gateway, which is why
  // the user's link on the next line is shown and not sent to the browser.
  EXPECT_EQ(go(pages, std::string(kThird) + "/ad", NavigationKind::other, false), SiteAction::refuse);
  EXPECT_EQ(go(pages, std::string(kThird) + "/bank", NavigationKind::link, true), SiteAction::show);
  // Returning to the site needs no gesture, and it ends the away state. From here on the stricter
  // rules for leaving the site apply again.
  EXPECT_EQ(go(pages, std::string(kSite) + "/returned", NavigationKind::other, false), SiteAction::show);
  // Back on the site: a link off it goes to the browser again, and the way back shows the gateway.
  EXPECT_EQ(go(pages, std::string(kGateway) + "/help", NavigationKind::link, true), SiteAction::open_outside);
  // History is shown without a click, as the user has been there before. It also puts the window
  // back in the away state, so the gateway's own script on the next line may go on.
  EXPECT_EQ(go(pages, std::string(kGateway) + "/step", NavigationKind::history, false), SiteAction::show);
  EXPECT_EQ(go(pages, std::string(kGateway) + "/x", NavigationKind::other, false), SiteAction::show);
}

TEST_F(SiteWindowPages, TheFirstPageAndItsRedirectsAreTheOpenersRequest) {
  // The booking-site window's first page sent off the site goes to the browser, as a click would.
  SitePages site(kSite, std::string(kSite) + "/elsewhere", kClick);
  // There is no response for this address, because the server answers with a redirect. The
  // opener's click therefore has to carry over to the landing page, though the engine reports
  // neither step with a gesture.
  site.navigation(std::string(kSite) + "/elsewhere", NavigationKind::other, false, false);
  EXPECT_EQ(go(site, std::string(kThird) + "/landing", NavigationKind::other, false, true),
            SiteAction::open_outside);
  // Once answered, the next redirect is nobody's.
  EXPECT_EQ(go(site, std::string(kThird) + "/later", NavigationKind::other, false, true), SiteAction::refuse);
  // A window the user asked for shows its first page wherever it is.
  SitePages popup(kSite, std::string(kGateway) + "/pay", SitePages::new_window_start());
  // The start from new_window_start lets an off-site first page stay. The window then begins away
  // from the site, so the user's next link is shown in it as well.
  EXPECT_EQ(go(popup, std::string(kGateway) + "/pay", NavigationKind::other, false), SiteAction::show);
  EXPECT_EQ(go(popup, std::string(kGateway) + "/next", NavigationKind::link, true), SiteAction::show);
}

TEST_F(SiteWindowPages, NewWindowsOfTheSiteOpenHereAndOthersGoToTheBrowser) {
  SitePages pages(kSite, std::string(kSite) + "/", kClick);
  // The site's page has to be answered first: the rows below expect the rules for a window on the
  // site, and from a gateway a user's new window elsewhere would be shown.
  EXPECT_EQ(go(pages, std::string(kSite) + "/", NavigationKind::other, false), SiteAction::show);
  EXPECT_EQ(pages.new_window(std::string(kSite), NavigationKind::other, true), SiteAction::show);
  EXPECT_EQ(pages.new_window(std::string(kGateway), NavigationKind::other, true), SiteAction::open_outside);
  EXPECT_EQ(pages.new_window(std::string(kGateway), NavigationKind::form, true), SiteAction::show);
  EXPECT_EQ(pages.new_window(std::string(kSite), NavigationKind::other, false), SiteAction::refuse);
  // An address whose origin cannot be told is never taken for the site's, so with a gesture it
  // goes to the browser.
  EXPECT_EQ(pages.new_window(std::nullopt, NavigationKind::other, true), SiteAction::open_outside);
}

TEST_F(SiteWindowPages, OnlyTheUsersOwnActionOnTheSiteAsksWhereToSaveAFile) {
  std::vector<std::string> lines;
  test::ScopedLogSink sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::warn) lines.emplace_back(message);
  });
  const std::string site = kSite, third = kThird;
  SitePages pages(kSite, site + "/", kClick);
  EXPECT_EQ(go(pages, site + "/", NavigationKind::other, false), SiteAction::show);
  struct Case {
    const char* what;
    std::string uri;
    std::optional<std::string> origin;
    bool gesture;
    SiteAction want;
    bool from_viewer = false;
  };
  const Case cases[] = {
      {"the user's download link on the site", site + "/letter.pdf", kSite, true, SiteAction::save},
      {"a file the site made on the user's click", "blob:" + site + "/1f", kSite, true, SiteAction::save},
      {"a frame of another site, clicked", third + "/frame.txt", kThird, true, SiteAction::refuse},
      {"a frame of another site, on its own", third + "/frame-auto.txt", kThird, false, SiteAction::refuse},
      {"a frame's own blob", "blob:" + third + "/2e", kThird, false, SiteAction::refuse},
      {"the site's timer, or its retry after a cancel", site + "/letter.pdf", kSite, false,
       SiteAction::refuse},
      {"a data: link, whose origin nothing tells", "data:text/plain,x", std::nullopt, true,
       SiteAction::refuse},
      {"the viewer's save with no document of the top page in it", "blob:webkit-pdfjs-viewer://pdfjs/3",
       "webkit-pdfjs-viewer://pdfjs", true, SiteAction::refuse, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(download(pages, c.uri, c.origin, c.gesture, c.from_viewer), c.want) << c.what;
  EXPECT_EQ(lines[0],
            "[OVIX] booking site: refused a file of a frame of another site (https://other.example)");
  // This frame fails on two counts, being another site's and lacking a gesture. The message names
  // the gesture, so that check comes first.
  EXPECT_EQ(lines[1],
            "[OVIX] booking site: refused a file that no click or key asked for (https://other.example)");

  // A file the top frame's page was, which the user's click led to through a redirect elsewhere:
  // asked once, when the engine wants to know where.
  pages.navigation(site + "/notes", NavigationKind::link, true, false);
  // The redirect leaves the site, yet the click noted for the first address still counts for the
  // second.
  pages.navigation(third + "/cdn/notes", NavigationKind::link, true, true);
  // Showable is left at false, which makes the page a file. The answer save lets the engine turn
  // the response into a download; the user is not asked yet.
  EXPECT_EQ(pages.response({.uri = third + "/cdn/notes", .origin = kThird, .top_frame = true}),
            SiteAction::save);
  // This call uses up the permission given with the response. The same address asked for again,
  // with no new click, is refused on the next line.
  EXPECT_EQ(pages.download(third + "/cdn/notes", kThird, false), SiteAction::save);
  EXPECT_EQ(pages.download(third + "/cdn/notes", kThird, false), SiteAction::refuse);

  // The viewer's save is the top page's when the top page is a document it draws.
  pages.navigation(site + "/letter-view.pdf", NavigationKind::link, true, false);
  // The in_viewer flag records that the top page is a document drawn by the built-in viewer. The
  // viewer's blob has its own origin, which matches no site, so this record is what ties its save
  // to the page.
  EXPECT_EQ(pages.response({.uri = site + "/letter-view.pdf",
                            .origin = kSite,
                            .top_frame = true,
                            .showable = true,
                            .in_viewer = true}),
            SiteAction::show);
  EXPECT_EQ(download(pages, "blob:webkit-pdfjs-viewer://pdfjs/4", "webkit-pdfjs-viewer://pdfjs", true, true),
            SiteAction::save);

  // On the gateway a user's form led to, its own files are the user's as the site's are.
  pages.navigation(std::string(kGateway) + "/pay", NavigationKind::form, true, false);
  EXPECT_EQ(
      pages.response(
          {.uri = std::string(kGateway) + "/pay", .origin = kGateway, .top_frame = true, .showable = true}),
      SiteAction::show);
  // The window is now away, so files of the gateway's origin count as the current page's own. The
  // site's files remain allowed beside them, while a third origin is still refused even with a
  // click.
  EXPECT_EQ(download(pages, std::string(kGateway) + "/receipt.pdf", kGateway, true), SiteAction::save);
  EXPECT_EQ(download(pages, site + "/letter.pdf", kSite, true), SiteAction::save);
  EXPECT_EQ(download(pages, third + "/frame.txt", kThird, true), SiteAction::refuse);
}

// A blob address carries the address of its maker after the prefix, so removing the prefix gives
// something an origin can be read from. The prefix counts in either case but only at the very
// start, as the last row shows.
TEST(Navigation, OriginURLs) {
  EXPECT_EQ(origin_url("blob:https://book.example/1f"), "https://book.example/1f");
  EXPECT_EQ(origin_url("BLOB:https://book.example/1f"), "https://book.example/1f");
  EXPECT_EQ(origin_url("https://book.example/blob:x"), "https://book.example/blob:x");
}

TEST(Navigation, OneBrowserPageAndOneFileChooserForOneInput) {
  std::vector<std::string> lines;
  test::ScopedLogSink sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::warn) lines.emplace_back(message);
  });
  // Keeps one allowance for a browser page and one for a file chooser, and both last until the
  // next input. An action within its allowance comes back unchanged, a repeat comes back as
  // refuse.
  HandOvers hand_overs;
  EXPECT_EQ(hand_overs.pass(SiteAction::open_outside, "https://pay.example"), SiteAction::open_outside);
  // The page's fallback after its pop-up went out: the same click.
  EXPECT_EQ(hand_overs.pass(SiteAction::open_outside, "https://pay.example"), SiteAction::refuse);
  // Showing a page draws on neither allowance, so the chooser below is still granted.
  EXPECT_EQ(hand_overs.pass(SiteAction::show, "https://book.example"), SiteAction::show);
  // A chooser for the same click, but not a second one: the page's script asking again.
  EXPECT_EQ(hand_overs.pass(SiteAction::save, "https://book.example"), SiteAction::save);
  EXPECT_EQ(hand_overs.pass(SiteAction::save, "https://book.example"), SiteAction::refuse);
  // Reports a new click or key, which renews both allowances. Without this call the next two
  // requests would be refused as repeats.
  hand_overs.input();
  EXPECT_EQ(hand_overs.pass(SiteAction::open_outside, "https://pay.example"), SiteAction::open_outside);
  EXPECT_EQ(hand_overs.pass(SiteAction::save, "https://book.example"), SiteAction::save);
  // Two refusals, two lines: the granted actions log nothing, and the renewed ones after the input
  // add no line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "[OVIX] booking site: refused a second browser page for one click or key (https://pay.example)");
  EXPECT_EQ(lines[1],
            "[OVIX] booking site: refused a second file chooser for one click or key (https://book.example)");
}

TEST(Navigation, BackAndForwardKeysAndButtons) {
  // The second argument is the modifier that turns an arrow into a history step, the third any
  // further modifier, which cancels it. Bare arrows must stay with text fields and scrolling.
  EXPECT_EQ(history_step(ArrowKey::left, true, false), HistoryStep::back);
  EXPECT_EQ(history_step(ArrowKey::right, true, false), HistoryStep::forward);
  EXPECT_EQ(history_step(ArrowKey::left, false, false), HistoryStep::none);  // the caret's
  EXPECT_EQ(history_step(ArrowKey::left, true, true), HistoryStep::none);    // Ctrl+Alt+Left and the like
  EXPECT_EQ(history_step(ArrowKey::other, true, false), HistoryStep::none);
  // This form takes a mouse button number. Under X11 numbering 8 and 9 are the side buttons for
  // back and forward, and 1 is the main button, which must stay a plain click.
  EXPECT_EQ(history_step(8u), HistoryStep::back);
  EXPECT_EQ(history_step(9u), HistoryStep::forward);
  EXPECT_EQ(history_step(1u), HistoryStep::none);
}

TEST(Navigation, ASavedFileIsOfferedUnderItsOwnNameOnly) {
  // Keeps what follows the last slash or backslash, then drops leading dots: ../../.profile
  // becomes .profile and then profile. If nothing is left, as with folder/ or three dots, the name
  // is download, so the result is never empty or a path.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"letter.pdf", "letter.pdf"},  {"成绩单.txt", "成绩单.txt"},
      {"../../.profile", "profile"}, {"a\\b\\..\\run.bat", "run.bat"},
      {".hidden", "hidden"},         {"folder/", "download"},
      {"...", "download"},           {"", "download"},
  };
  for (const auto& [suggested, want] : cases) EXPECT_EQ(save_name(suggested, 255), want) << suggested;
}

// A name longer than the folder allows is shortened at a whole character, its type kept.
TEST(Navigation, ASavedFileNameFitsTheFolder) {
  // Repeats a piece of text n times; n counts characters, while the limits below count bytes.
  auto times = [](std::string_view part, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += part;
    return out;
  };
  const std::string chinese = times("成", 100) + ".pdf";  // 304 bytes
  // In the first row .pdf takes 4 of 255 bytes, leaving 251; at 3 bytes a character that is 83
  // characters, 253 bytes in all. An overlong ending is not kept as a type: the fourth row is cut
  // to 85 characters, exactly 255 bytes, with no dot.
  const std::pair<std::string, std::string> cases[] = {
      {chinese, times("成", 83) + ".pdf"},
      {times("a", 300), times("a", 255)},
      {"x." + times("y", 300), "x." + times("y", 253)},  // no type's extension
      {times("报", 90) + "." + times("告", 30), times("报", 85)},
      {times("n", 251) + ".pdf", times("n", 251) + ".pdf"},  // fits as it is
  };
  for (const auto& [suggested, want] : cases) {
    EXPECT_EQ(save_name(suggested, 255), want) << suggested.size();
    // Checks the limit by itself, so a wrong expected value in the table could not hide a name
    // that is too long.
    EXPECT_LE(save_name(suggested, 255).size(), 255u);
  }
  // Too little room for a character before the extension: the name's start, never ".pdf" alone.
  EXPECT_EQ(save_name("成绩单.txt", 5), "成");
}

}  // namespace
}  // namespace ovix::platform
