#include "platform/proxy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop_session.hpp"
#include "support/log_sink.hpp"
#include "support/proxy_routes.hpp"

namespace ovix {
namespace {

using namespace std::chrono_literals;
namespace proxy = platform::proxy;
using proxy::Route;

TEST(ProxyEnvironment, NamesTheSchemesVariableUnlessNoProxyExempts) {
  proxy::Environment e;
  e.http_proxy = "http://h:1";
  e.HTTPS_PROXY = "s:2";  // no scheme: an HTTP proxy
  e.ALL_PROXY = "socks5h://a:3";
  e.no_proxy = "example.org, .local.test,10.0.0.0/8,::1";
  struct Case {
    const char* url;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {"http://x.test/", "http://h:1"},          {"https://x.test/", "http://s:2"},
      {"https://example.org/", std::nullopt},    {"https://www.example.org/", std::nullopt},
      {"https://notexample.org/", "http://s:2"}, {"https://a.local.test/", std::nullopt},
      {"https://local.test/", std::nullopt},     {"https://10.1.2.3/", std::nullopt},
      {"https://11.1.2.3/", "http://s:2"},       {"https://[::1]:8443/", std::nullopt},
      {"https://[::2]/", "http://s:2"},          {"ftp://x.test/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy::environment_proxy(e, c.url), c.proxy) << c.url;

  proxy::Environment upper_only;
  upper_only.ALL_PROXY = "http://a:3";
  upper_only.NO_PROXY = "*";
  EXPECT_EQ(proxy::environment_proxy(upper_only, "https://x.test/"), std::nullopt);
  upper_only.NO_PROXY.reset();
  upper_only.https_proxy = "";  // empty counts as unset
  EXPECT_EQ(proxy::environment_proxy(upper_only, "http://x.test/"), "http://a:3");
  EXPECT_EQ(proxy::environment_proxy(upper_only, "https://x.test/"), "http://a:3");
}

TEST(ProxyRoutes, SystemAnswersBecomeLibcurlsRoutes) {
  EXPECT_EQ(proxy::route_of("direct://"), Route{});
  EXPECT_EQ(proxy::route_of("http://u:p@127.0.0.1:3128"), Route{"http://u:p@127.0.0.1:3128"});
  EXPECT_EQ(proxy::route_of("HTTPS://p:443"), Route{"https://p:443"});
  EXPECT_EQ(proxy::route_of("socks://s:1080"), Route{"socks5h://s:1080"});
  EXPECT_EQ(proxy::route_of("socks4a://s:1080"), Route{"socks4a://s:1080"});
  EXPECT_EQ(proxy::route_of("ftp://f:21"), std::nullopt);
  EXPECT_EQ(proxy::route_of("nonsense"), std::nullopt);
  // What a log line shows of a route holds no credentials.
  EXPECT_EQ(proxy::shown(Route{"http://user:secret@127.0.0.1:3128"}), "http://127.0.0.1:3128");
  EXPECT_EQ(proxy::shown(Route{}), "direct");
}

TEST(ProxyResolver, TakesTheSystemsRoutesThenTheEnvironmentWhereItSaysDirect) {
  proxy::Environment env;
  env.https_proxy = "http://env:1";
  env.no_proxy = "exempt.test";
  auto system = std::make_shared<test::ProxyRoutes>([](const std::string& url) -> std::vector<std::string> {
    if (url.find("listed") != std::string::npos)
      return {"http://a:1", "ftp://skipped:2", "http://b:2", "direct://"};
    return {"direct://"};
  });
  auto resolver = system->resolver(env);
  EXPECT_EQ(resolver->routes("https://listed.test/"), (proxy::Routes{{"http://a:1"}, {"http://b:2"}, {}}));
  EXPECT_EQ(resolver->routes("https://other.test/"), proxy::Routes{{"http://env:1"}});
  EXPECT_EQ(resolver->routes("https://exempt.test/"), proxy::Routes{{}});
  EXPECT_EQ(resolver->routes("http://other.test/"), proxy::Routes{{}});  // no http_proxy
  EXPECT_EQ(system->asked().size(), 4u);
}

// A system question that fails, or answers only when the test lets it (long after the limit).
class Stalled : public proxy::SystemQuestion, public std::enable_shared_from_this<Stalled> {
 public:
  void ask(std::string, Answer answer) override {
    std::thread([self = shared_from_this(), answer = std::move(answer)] {
      std::unique_lock lock(self->mu);
      self->cv.wait(lock, [&] { return self->released; });
      answer(std::vector<std::string>{"http://late:1"});
    }).detach();
  }
  void release() {
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
};

class Failing : public proxy::SystemQuestion {
 public:
  void ask(std::string, Answer answer) override { answer(fail("no PAC runner")); }
};

TEST(ProxyResolver, ASystemThatFailsOrHangsCountsAsDirectAndIsLogged) {
  std::vector<std::string> lines;
  std::mutex lines_mu;
  test::ScopedLogSink sink([&](log::Level, std::string_view, std::string_view m) {
    std::lock_guard lock(lines_mu);
    lines.emplace_back(m);
  });
  auto stalled = std::make_shared<Stalled>();
  proxy::Resolver hanging(stalled, {}, 150ms);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(hanging.routes("https://h.test/"), proxy::Routes{{}});
  EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
  stalled->release();  // the late answer finds nobody waiting

  proxy::Environment env;
  env.https_proxy = "http://env:1";
  proxy::Resolver failing(std::make_shared<Failing>(), env);
  EXPECT_EQ(failing.routes("https://f.test/"), proxy::Routes{{"http://env:1"}});

  std::lock_guard lock(lines_mu);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("no answer for h.test within 150 ms"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("failed for f.test (no PAC runner)"), std::string::npos) << lines[1];
}

// GIO's default resolver in a private desktop session, asked by a process of its own.
class SystemProxy : public ::testing::Test {
 protected:
  std::vector<std::string> routes(const std::vector<std::string>& urls) {
    std::vector<std::string> command = {OVIX_PROXY_CHILD};
    command.insert(command.end(), urls.begin(), urls.end());
    std::vector<std::string> lines;
    std::istringstream out(desktop.run(command));
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), urls.size()) << desktop.errors();
    return lines;
  }
  test::DesktopSession desktop;
};

TEST_F(SystemProxy, DesktopManualSettingsWithTheirIgnoreListAndCredentials) {
  desktop.manual_proxy(3128);
  desktop.set("org.gnome.system.proxy.https", "port", "3129");
  desktop.set("org.gnome.system.proxy", "ignore-hosts", "['*.inside.test']");
  desktop.set("org.gnome.system.proxy.http", "use-authentication", "true");
  desktop.set("org.gnome.system.proxy.http", "authentication-user", "'pupil'");
  desktop.set("org.gnome.system.proxy.http", "authentication-password", "'p@ss'");
  EXPECT_EQ(
      routes({"https://127.0.0.1:8443/a", "http://x.test/", "https://a.inside.test/"}),
      (std::vector<std::string>{"http://127.0.0.1:3129", "http://pupil:p%40ss@127.0.0.1:3128", "direct"}));
}

TEST_F(SystemProxy, PacFileListsAreKeptInOrder) {
  const auto pac = desktop.dir() / "proxy.pac";
  std::ofstream(pac)
      << "function FindProxyForURL(url, host) {\n"
         "  if (host == 'listed.test') return 'PROXY 127.0.0.1:9; PROXY 127.0.0.1:8; DIRECT';\n"
         "  return 'DIRECT';\n}\n";
  desktop.pac("file://" + pac.string());
  EXPECT_EQ(routes({"https://listed.test/", "https://other.test/"}),
            (std::vector<std::string>{"http://127.0.0.1:9 http://127.0.0.1:8 direct", "direct"}));
}

TEST_F(SystemProxy, TheEnvironmentWithoutDesktopSettingsAndWhereTheDesktopSaysDirect) {
  // No desktop: GIO reads the environment, no_proxy included.
  desktop.gnome = false;
  desktop.env("https_proxy", "http://u:p@127.0.0.1:5");
  desktop.env("no_proxy", "exempt.test");
  EXPECT_EQ(routes({"https://a.test/", "https://exempt.test/"}),
            (std::vector<std::string>{"http://u:p@127.0.0.1:5", "direct"}));
  // A desktop whose settings say direct: the environment's proxy still counts.
  desktop.gnome = true;
  desktop.set("org.gnome.system.proxy", "mode", "'none'");
  EXPECT_EQ(routes({"https://a.test/", "https://exempt.test/"}),
            (std::vector<std::string>{"http://u:p@127.0.0.1:5", "direct"}));
}

}  // namespace
}  // namespace ovix
