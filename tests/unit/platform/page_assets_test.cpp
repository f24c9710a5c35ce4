// How our scheme answers paths, and the policy it sends.
#include "platform/page_assets.hpp"

#include <gtest/gtest.h>

namespace ovix::platform {
namespace {

// Has a page stored as "/about.html" and one as "/docs/index.html", so both ways of completing a
// short path are covered.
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
  // An exact key wins, a trailing slash is ignored, then ".html" or "/index.html" completes the
  // path. What still matches nothing, including a key in another case, gets the root page.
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
  // With an empty table there is no root page to fall back to, so the result is null.
  EXPECT_EQ(PageAssets({}, "").resolve("/"), nullptr);
}

TEST(PageAssets, HashesGoIntoScriptSrc) {
  const std::string policy = "default-src 'self'; script-src 'self'; object-src 'none'";
  // The hashes join the end of script-src, ahead of its semicolon, and leave the other directives
  // alone.
  EXPECT_EQ(policy_with_hashes(policy, {"'sha256-AA='", "'sha256-BB='"}),
            "default-src 'self'; script-src 'self' 'sha256-AA=' 'sha256-BB='; object-src 'none'");
  EXPECT_EQ(policy_with_hashes(policy, {}), policy);
  // A script-src replaces default-src for scripts, so the added directive has to repeat 'self' or
  // the page's own script files would be blocked.
  EXPECT_EQ(policy_with_hashes("default-src 'self'", {"'sha256-AA='"}),
            "default-src 'self'; script-src 'self' 'sha256-AA='");
}

}  // namespace
}  // namespace ovix::platform
