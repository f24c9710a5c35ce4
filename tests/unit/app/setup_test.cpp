// Start-up decisions and the build-time configuration.
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_config.hpp"
#include "app/settings.hpp"
#include "core/updater_settings.hpp"
#include "ovix_version.hpp"
#include "support/fake_shell.hpp"

namespace ovix {
namespace {

// Two separate results: extension needs the exact, case-sensitive adapter name after trimming,
// while pinned needs only some text that is not blank. So "mock" and the upper-case name pin a
// choice without selecting the extension, and blank values behave as if unset.
TEST(OptimizerKind, FromTheEnvironmentValue) {
  struct Case {
    const char* value;
    bool extension;
    bool pinned;
  };
  const Case cases[] = {
      {nullptr, false, false},
      {"", false, false},
      {" \t\n", false, false},
      {"halvo-netext-v1", true, true},
      {"  halvo-netext-v1 \n", true, true},
      {"HALVO-NETEXT-V1", false, true},
      {"mock", false, true},
      {"\xff\xfe", false, false},  // not text: as if unset
  };
  for (const auto& c : cases) {
    // The null row must become nullopt here, because building a std::string from a null pointer is
    // undefined.
    auto k = optimizer_kind_from(c.value ? std::optional<std::string>(c.value) : std::nullopt);
    EXPECT_EQ(k.extension, c.extension) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(k.pinned, c.pinned) << (c.value ? c.value : "(unset)");
  }
}

TEST(Settings, AreTheEnvironmentAsItWasRead) {
  // Must list every variable that is set or unset below, or the test would leak its value into
  // later tests in this process. saved uses the same indexes.
  const char* names[] = {"OVIX_OPTIMIZER", "OVIX_OVIXCTL",  "OVIX_API_BASE", "OVIX_BOOKING_SITE",
                         "HOME",           "SSL_CERT_FILE", "http_proxy",    "HTTP_PROXY",
                         "https_proxy",    "HTTPS_PROXY",   "all_proxy",     "ALL_PROXY",
                         "no_proxy",       "NO_PROXY"};
  std::vector<std::optional<std::string>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    // Copied into a string at once, since the pointer from getenv may not survive the setenv calls
    // that follow.
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
  }
  ::setenv("OVIX_OPTIMIZER", " halvo-netext-v1 ", 1);
  ::setenv("OVIX_OVIXCTL", "", 1);
  ::setenv("OVIX_API_BASE", "https://api.test", 1);
  ::setenv("OVIX_BOOKING_SITE", "https://site.test/", 1);
  ::setenv("HOME", "\xff\xfe", 1);
  ::unsetenv("SSL_CERT_FILE");
  ::setenv("http_proxy", "http://h:1", 1);
  ::setenv("HTTP_PROXY", "http://never:2", 1);
  ::unsetenv("https_proxy");
  ::setenv("HTTPS_PROXY", "s:2", 1);
  ::setenv("all_proxy", "", 1);
  ::unsetenv("ALL_PROXY");
  ::setenv("no_proxy", "school.test", 1);
  ::unsetenv("NO_PROXY");
  const Settings s = read_settings();
  // Restored before the first check, so no failing expectation can leave the altered environment
  // behind. A variable that was absent is removed rather than set to empty, because the settings
  // tell the two apart.
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i])
      ::setenv(names[i], saved[i]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
  // Exactly as the environment held them; the rules are the modules'.
  EXPECT_EQ(s.optimizer, " halvo-netext-v1 ");
  // Set but empty stays an empty text and does not become nullopt; ovixctl_path_from relies on
  // that difference.
  EXPECT_EQ(s.ovixctl, "");
  EXPECT_EQ(s.api_base, "https://api.test");
  EXPECT_EQ(s.booking_site, "https://site.test/");
  // The raw bytes are kept although they are not valid text. Only home_text, checked below, turns
  // them into unset.
  EXPECT_EQ(s.home, "\xff\xfe");
  EXPECT_EQ(s.ssl_cert_file, std::nullopt);
  // With SSL_CERT_FILE unset the field is nullopt, but ca_file still returns a text, the empty
  // one.
  EXPECT_EQ(s.ca_file(), "");
  const auto& p = s.proxy_environment;
  EXPECT_EQ(p.http_proxy, "http://h:1");  // HTTP_PROXY is never read
  // Lower and upper case have their own fields and neither fills in for the other: https_proxy
  // stays unset although HTTPS_PROXY holds "s:2".
  EXPECT_EQ(p.https_proxy, std::nullopt);
  EXPECT_EQ(p.HTTPS_PROXY, "s:2");
  EXPECT_EQ(p.all_proxy, "");
  EXPECT_EQ(p.ALL_PROXY, std::nullopt);
  EXPECT_EQ(p.no_proxy, "school.test");
  EXPECT_EQ(p.NO_PROXY, std::nullopt);
  EXPECT_TRUE(s.proxy);  // every request of the application asks the system's settings

  // HOME as text: not valid text counts as unset, the empty text stays.
  struct Case {
    std::optional<std::string> home, text;
  } cases[] = {
      {std::nullopt, std::nullopt}, {"\xff\xfe", std::nullopt}, {"", ""}, {"/Users/kid", "/Users/kid"}};
  for (const auto& c : cases) {
    Settings h;
    h.home = c.home;
    EXPECT_EQ(h.home_text(), c.text) << c.home.value_or("(unset)");
  }
}

TEST(OvixctlPath, EnvironmentWinsEvenWhenEmpty) {
  test::FakeShell shell;
  auto ctx = std::make_shared<AppContext>();
  ctx->shell = &shell;
  AppHandle app(ctx);
  shell.set_resource_dir(std::filesystem::path("/opt/app/Resources"));
  // An empty or padded value is returned untouched, without trimming and without falling back to
  // the resource directory.
  EXPECT_EQ(ovixctl_path_from("", app), std::optional<std::string>(""));
  EXPECT_EQ(ovixctl_path_from(" /x/ovixctl ", app), std::optional<std::string>(" /x/ovixctl "));
  EXPECT_EQ(ovixctl_path_from(std::nullopt, app),
            std::optional<std::string>("/opt/app/Resources/native/ovixctl"));
  // A value that is not text counts as unset.
  EXPECT_EQ(ovixctl_path_from("\xff\xfe", app),
            std::optional<std::string>("/opt/app/Resources/native/ovixctl"));
  shell.set_resource_dir(std::nullopt);
  // With neither a usable value nor a resource directory there is no path at all, which differs
  // from the empty path above.
  EXPECT_EQ(ovixctl_path_from(std::nullopt, app), std::nullopt);
}

TEST(AppConfig, PermissionNames) {
  // An optional "core:" is dropped, the next part names the plugin, and what follows "allow-" is
  // the command with dashes turned into underscores: "core:window:allow-start-dragging" gives
  // "plugin:window|start_dragging".
  EXPECT_EQ(app_config::permission_command("core:event:allow-listen"), "plugin:event|listen");
  EXPECT_EQ(app_config::permission_command("core:window:allow-start-dragging"),
            "plugin:window|start_dragging");
  EXPECT_EQ(app_config::permission_command("core:webview:allow-set-webview-zoom"),
            "plugin:webview|set_webview_zoom");
  EXPECT_EQ(app_config::permission_command("shell:allow-open"), "plugin:shell|open");
  // No command comes from a deny permission, from a name without a plugin part, or from one with
  // an upper-case letter.
  EXPECT_EQ(app_config::permission_command("core:window:deny-close"), std::nullopt);
  EXPECT_EQ(app_config::permission_command("allow-listen"), std::nullopt);
  EXPECT_EQ(app_config::permission_command("core:Event:allow-listen"), std::nullopt);
}

TEST(AppConfig, GrantsOnlyTheFourShellCommandsThePageUses) {
  auto c = app_config::build();
  ASSERT_TRUE(c.ok()) << c.error();
  // Set equality, so an extra grant fails just as a missing one does.
  EXPECT_EQ(c->granted_shell_commands,
            (std::set<std::string>{"plugin:event|listen", "plugin:event|unlisten",
                                   "plugin:window|start_dragging", "plugin:webview|set_webview_zoom"}));
  EXPECT_EQ(c->identifier.size(), 20u);
  EXPECT_EQ(c->version, OVIX_VERSION);
  EXPECT_EQ(c->main_window.label, "main");
  EXPECT_EQ(c->main_window.width, 1100);
  EXPECT_EQ(c->main_window.height, 720);
  EXPECT_EQ(c->main_window.min_width, 900);
  EXPECT_EQ(c->main_window.min_height, 600);
  EXPECT_EQ(c->main_window.background_rgba, 0xffffffffu);
  EXPECT_TRUE(c->dev_server_url.empty());
  // Nine directives in order; the page and its scripts are in the asset table.
  EXPECT_EQ(std::count(c->content_security_policy.begin(), c->content_security_policy.end(), ';'), 8);
  // The "; " straight after the second 'self' matters: it proves that script-src holds no further
  // source.
  EXPECT_TRUE(c->content_security_policy.starts_with("default-src 'self'; script-src 'self'; "));
  bool has_page = false;
  std::size_t scripts = 0;
  for (const auto& a : c->assets) {
    has_page |= a.key == "/index.html";
    scripts += a.key.ends_with(".js");
  }
  EXPECT_TRUE(has_page);
  // One hash for each .js asset, so adding a script without its hash fails here.
  EXPECT_EQ(c->script_hashes.size(), scripts);
  // A SHA-256 digest is 32 bytes, which base64 writes as 43 characters and a single "=", hence the
  // ending before the closing quote.
  for (const auto& h : c->script_hashes) EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
}

TEST(AppConfig, UpdaterSettings) {
  auto u = app_config::updater();
  EXPECT_FALSE(u.insecure_transport);
  // Fatal, because the next two checks index endpoints[0].
  ASSERT_EQ(u.endpoints.size(), 1u);
  EXPECT_TRUE(u.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(u.endpoints[0].ends_with("/updates/mac/latest.json"));
  EXPECT_EQ(u.pubkey.size(), 152u);
  EXPECT_EQ(u.max_package_bytes, 1073741824u);  // 1 GiB
}

}  // namespace
}  // namespace ovix
