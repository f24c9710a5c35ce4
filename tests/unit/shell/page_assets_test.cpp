// How our scheme answers paths, the policy it sends, and the small files the shell writes.
#include "platform/linux/shell/page_assets.hpp"

#include <gtest/gtest.h>

#include "platform/linux/shell/autostart.hpp"
#include "platform/linux/shell/window_state.hpp"
#include "support/fake_tools.hpp"
#include "support/log_sink.hpp"
#include "support/strange_files.hpp"

namespace ovix::platform::gtk {
namespace {

// There is no entry for /about or /docs themselves, so those paths can only be found through the
// fallbacks.
const std::vector<Asset> kAssets{
    {"/index.html", "text/html; charset=utf-8", "<!doctype html>"},
    {"/assets/app.js", "text/javascript; charset=utf-8", "1"},
    {"/about.html", "text/html; charset=utf-8", "about"},
    {"/docs/index.html", "text/html; charset=utf-8", "docs"},
};

TEST(PageAssets, PathsAndFallbacks) {
  PageAssets assets(kAssets, "");
  struct Case {
    const char* path;
    const char* key;
  };
  // A trailing slash is ignored, a path may stand for its .html file or for the index.html below
  // it, and anything unknown gets the main page. /docs has no /docs.html, so it leads to
  // /docs/index.html. Case matters, so /ASSETS/APP.JS counts as unknown.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/app.js/", "/assets/app.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/nothing/here", "/index.html"},
      {"/../../etc/passwd", "/index.html"},  // only table keys are ever looked at
      {"/ASSETS/APP.JS", "/index.html"},
  };
  for (const auto& c : cases) {
    const Asset* a = assets.resolve(c.path);
    ASSERT_NE(a, nullptr) << c.path;
    EXPECT_EQ(a->key, c.key) << c.path;
  }
  EXPECT_TRUE(PageAssets::is_html(*assets.resolve("/")));
  EXPECT_FALSE(PageAssets::is_html(*assets.resolve("/assets/app.js")));
  // The main page is the last fallback, so a table without it gives null and callers have to
  // check.
  EXPECT_EQ(PageAssets({}, "").resolve("/"), nullptr);
}

TEST(PageAssets, HashesGoIntoScriptSrc) {
  const std::string policy = "default-src 'self'; script-src 'self'; object-src 'none'";
  // The hashes go inside the script-src directive in the order given; at the end of the policy
  // they would land in object-src.
  EXPECT_EQ(policy_with_hashes(policy, {"'sha256-AA='", "'sha256-BB='"}),
            "default-src 'self'; script-src 'self' 'sha256-AA=' 'sha256-BB='; object-src 'none'");
  EXPECT_EQ(policy_with_hashes(policy, {}), policy);
  // A script-src takes the place of default-src for scripts, so the added directive has to repeat
  // 'self' or the page's own script files would be blocked.
  EXPECT_EQ(policy_with_hashes("default-src 'self'", {"'sha256-AA='"}),
            "default-src 'self'; script-src 'self' 'sha256-AA='");
}

TEST(WindowState, RoundTripAndRefusals) {
  WindowState s;
  s.width = 1200;
  s.height = 800;
  s.x = 10;
  s.y = -20;
  s.maximized = true;
  // 900 and 600 are the smallest width and height accepted. The negative y must survive, as a
  // window can lie partly off the screen.
  auto back = from_text(to_text(s), 900, 600);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 1200);
  EXPECT_EQ(back->height, 800);
  EXPECT_EQ(back->x, 10);
  EXPECT_EQ(back->y, -20);
  EXPECT_TRUE(back->maximized);
  EXPECT_FALSE(back->fullscreen);
  EXPECT_TRUE(back->decorated);

  // A bad text is refused as a whole, never filled up with defaults. The cases include missing
  // fields, a size below the minimum, a width of 1e9, a string in place of a boolean and a text
  // cut off halfway.
  for (const char* bad :
       {"", "null", "[]", "{\"width\":1200}",
        "{\"width\":100,\"height\":100,\"x\":0,\"y\":0,"
        "\"maximized\":false,\"visible\":true,\"decorated\":true,\"fullscreen\":false}",
        "{\"width\":1e9,\"height\":800,\"x\":0,\"y\":0,\"maximized\":false,\"visible\":true,"
        "\"decorated\":true,\"fullscreen\":false}",
        "{\"width\":1200,\"height\":800,\"x\":0,\"y\":0,\"maximized\":\"no\",\"visible\":true,"
        "\"decorated\":true,\"fullscreen\":false}",
        "{\"width\":1200,\"height\":80"})
    EXPECT_FALSE(from_text(bad, 900, 600)) << bad;
}

TEST(WindowState, AStateFileThatIsNoFileOfOursIsIgnoredAndLogged) {
  test::TempDir tmp;
  const auto file = tmp.path() / "window-state.json";
  std::vector<std::string> lines;
  test::ScopedLogSink sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::warn) lines.emplace_back(message);
  });
  WindowState s;
  s.width = 1200;
  s.height = 800;
  for (test::Strange strange : test::kStrangeFiles) {
    ASSERT_TRUE(test::put_strange(file, strange)) << test::name_of(strange);
    lines.clear();
    // The load has to come back for a FIFO too, although a plain open for reading would block
    // until a writer appears.
    EXPECT_FALSE(load_window_state(file, 900, 600)) << test::name_of(strange);
    ASSERT_EQ(lines.size(), 1u) << test::name_of(strange);
    EXPECT_TRUE(lines[0].starts_with("[OVIX] window-state.json not read: ")) << lines[0];
    // The next save puts a file of ours in place of a FIFO or a huge file.
    save_window_state(file, s);
    // A folder is not replaced by the save, so only that round still finds no state afterwards.
    EXPECT_EQ(load_window_state(file, 900, 600).has_value(), strange != test::Strange::folder);
  }
}

TEST(Autostart, EntryQuotesThePath) {
  auto entry = autostart_entry("name", "/opt/my app/$bin\"x%");
  // Two layers of escaping meet here. Quoting in Exec puts a backslash before $ and the double
  // quote, and the string rules of the file double that backslash. The percent sign is doubled
  // because a single one starts a field code.
  EXPECT_NE(entry.find("Exec=\"/opt/my app/\\\\$bin\\\\\"x%%\"\n"), std::string::npos) << entry;
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\nName=name\n"));
}

}  // namespace
}  // namespace ovix::platform::gtk
