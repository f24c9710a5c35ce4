// The booking-site window: page URLs, the window's options and the single sign-on script,
// which runs here in a real JavaScript engine (node) against stand-in page storage.
#include <filesystem>
#include <fstream>
#include <mutex>

#include "booking/commands.hpp"
#include "booking_fixture.hpp"
#include "support/fake_shell.hpp"
#include "system/system.hpp"

namespace ovix::test {
namespace {

// Records closes and opens in one sequence, and can refuse to open.
class OrderShell : public FakeShell {
 public:
  Result<void> open_site_window(const platform::SiteWindowOptions& options) override {
    std::lock_guard lock(mu);
    order.push_back("open " + options.label);
    last = options;
    if (refuse) return fail("no display");
    return {};
  }
  void close_window(const std::string& label) override {
    std::lock_guard lock(mu);
    order.push_back("close " + label);
  }
  std::mutex mu;
  std::vector<std::string> order;
  platform::SiteWindowOptions last;
  bool refuse = false;
};

class BookingSite : public BookingTest {
 protected:
  platform::Shell& app_shell() override { return shell; }

  // Runs the script on two pages of one window at `origin`; between them the site itself
  // sets its token to `site_sets` (null: signs out). Prints the token after each page.
  std::string run_pages(const std::string& script, const std::string& origin, const std::string& before,
                        const std::string& site_sets, bool broken_storage = false) {
    const std::filesystem::path page = dir.path() / "script.js";
    std::ofstream(page) << script;
    const std::filesystem::path harness = dir.path() / "harness.js";
    std::ofstream(harness) << R"JS(
const fs = require('fs'); const vm = require('vm');
const [file, origin, before, siteSets, broken] = process.argv.slice(2);
function storage(throws) { const m = new Map(); return {
  getItem: k => { if (throws) throw new Error('denied'); return m.has(k) ? m.get(k) : null; },
  setItem: (k, v) => m.set(k, String(v)), removeItem: k => m.delete(k) }; }
const session = storage(broken === '1'), local = storage(false);
if (before !== 'null') local.setItem('token', JSON.parse(before));
const code = fs.readFileSync(file, 'utf8');
const out = [];
for (let pageNo = 0; pageNo < 2; pageNo++) {
  vm.runInNewContext(code, { location: { origin }, sessionStorage: session, localStorage: local });
  out.push(local.getItem('token'));
  if (pageNo === 0) { if (siteSets === 'null') local.removeItem('token'); else local.setItem('token', JSON.parse(siteSets)); }
}
process.stdout.write(JSON.stringify(out));
)JS";
    auto run = system::run("/usr/bin/node", {harness.string(), page.string(), origin, before, site_sets,
                                             broken_storage ? "1" : "0"});
    EXPECT_TRUE(run.success()) << run.stderr_text;
    return run.stdout_text;
  }

  OrderShell shell;
  TempDir dir;
};

TEST_F(BookingSite, PageUrls) {
  const std::string base = server.base_url();
  struct Case {
    std::string path;
    std::string want;  // empty: refused
  };
  const Case cases[] = {
      {"/quick", base + "/quick"},
      {"quick", base + "/quick"},
      {"", base + "/"},
      {"/", base + "/"},
      {"/promise?from=app", base + "/promise?from=app"},
      {"//evil.example/x", ""},
      {"https://evil.example/", ""},
      {"/go?to=https://evil.example/", ""},
      {"javascript://x", ""},
  };
  for (const auto& c : cases) {
    auto got = booking::site_url(app, c.path);
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok()) << c.path;
      EXPECT_EQ(got.error(), "只能打开约课平台的页面。");
    } else {
      ASSERT_TRUE(got.ok()) << c.path;
      EXPECT_EQ(got.value(), c.want);
    }
  }
}

TEST_F(BookingSite, OpensAFreshWindowSignedIn) {
  connect_as("tok");
  auto first = commands::booking_open_site(app, "quick");
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(booking::open_site(app, "/promise").ok());
  EXPECT_EQ(shell.order, (std::vector<std::string>{"close booking-site", "open booking-site",
                                                   "close booking-site", "open booking-site"}));
  const auto& w = shell.last;
  EXPECT_EQ(w.label, "booking-site");
  EXPECT_EQ(w.title, "青屿知学");
  EXPECT_EQ(w.url, server.base_url() + "/promise");
  EXPECT_EQ(w.allowed_origin, server.base_url());
  EXPECT_EQ(w.width, 1120);
  EXPECT_EQ(w.height, 780);
  EXPECT_EQ(w.min_width, 720);
  EXPECT_EQ(w.min_height, 560);
  EXPECT_NE(w.init_script.find("\"" + server.base_url() + "\""), std::string::npos);
  EXPECT_NE(w.init_script.find("\"tok\""), std::string::npos);
  EXPECT_TRUE(server.requests().empty()) << "opening the site sends nothing to the platform API";
}

TEST_F(BookingSite, OpenFailures) {
  EXPECT_EQ(booking::open_site(app, "//evil.example").error(), "只能打开约课平台的页面。");
  for (const char* base : {"not a url", "file:///etc", "https://a b.example", "///"}) {
    init_site(base);
    EXPECT_EQ(booking::open_site(app, "/quick").error(), "链接格式不对。") << base;
  }
  EXPECT_TRUE(shell.order.empty()) << "the old window stays";
  init_site("https://site.example:443/");
  shell.refuse = true;
  EXPECT_EQ(booking::open_site(app, "/quick").error(), "打开约课网站失败：no display");
  EXPECT_EQ(shell.last.allowed_origin, "https://site.example");
}

TEST_F(BookingSite, SignOnScriptInAPage) {
  const std::string base = server.base_url();
  // Signed in on the first page only; what the site does afterwards stays.
  const std::string token = "t\"o\\k\n\u2028</script>";
  const std::string literal = json::write(json::Value(token));
  connect_as(token);
  std::string script = booking::site_login_script(app);
  EXPECT_NE(script.find("token=" + literal + ";"), std::string::npos);
  EXPECT_EQ(run_pages(script, base, "null", "null"), "[" + literal + ",null]");
  EXPECT_EQ(run_pages(script, base, "\"old\"", "\"site-own\""), "[" + literal + ",\"site-own\"]");
  // Another origin is left alone.
  EXPECT_EQ(run_pages(script, "https://other.example", "\"keep\"", "\"keep\""), R"(["keep","keep"])");
  // A storage that throws does not break the page.
  EXPECT_EQ(run_pages(script, base, "\"keep\"", "\"keep\"", true), R"(["keep","keep"])");

  // Not connected: the site's token is removed on the first page.
  booking::disconnect(app);
  script = booking::site_login_script(app);
  EXPECT_NE(script.find("token=null"), std::string::npos);
  EXPECT_EQ(run_pages(script, base, "\"stale\"", "\"fresh\""), R"([null,"fresh"])");

  // A base with a path never equals a page's origin, so the script never acts.
  init_site(base + "/app");
  connect_as("tok");
  EXPECT_EQ(run_pages(booking::site_login_script(app), base, "\"x\"", "\"x\""), R"(["x","x"])");
}

}  // namespace
}  // namespace ovix::test
