#pragma once
// Which proxy a request takes. The system answers for each URL with the routes to try, in order
// (a PAC file may name several, "PROXY a:1; PROXY b:2; DIRECT"): on Linux GIO's default proxy
// resolver (the desktop's settings with their ignore list, automatic configuration with a PAC
// file, or in a session without desktop settings the environment), on macOS the system's
// proxy-for-URL call. Where the system says direct and the environment's proxy variables name a
// proxy that no_proxy does not exempt, that proxy is taken, as libcurl alone would have.
//
// Asking may wait on the system (a PAC file is fetched and run), so it is never done on the UI
// thread. A system that fails or gives no answer within the limit counts as direct; both are logged.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace ovix::platform::proxy {

// One way to a server: through the proxy `proxy` ("http://[user:password@]host:port", or
// "https://", "socks4://", "socks4a://", "socks5h://" as libcurl spells them), or directly.
struct Route {
  std::string proxy;  // empty: direct
  bool direct() const { return proxy.empty(); }
  bool operator==(const Route&) const = default;
};
using Routes = std::vector<Route>;

// The environment's proxy variables as the application read them at start (none: unset), with
// libcurl's rules: http_proxy only in lower case, the others in lower then upper case.
struct Environment {
  std::optional<std::string> http_proxy;
  std::optional<std::string> https_proxy;
  std::optional<std::string> HTTPS_PROXY;
  std::optional<std::string> all_proxy;
  std::optional<std::string> ALL_PROXY;
  std::optional<std::string> no_proxy;
  std::optional<std::string> NO_PROXY;
};

// The proxy the environment names for `url`: its scheme's variable, else all_proxy; none when it
// names none or no_proxy exempts the host ("*", a name and its subdomains, an address or a range
// such as 10.0.0.0/8).
std::optional<std::string> environment_proxy(const Environment& environment, std::string_view url);

// Whether a no_proxy list exempts `host` (as http::parse_url gives it; "[::1]" for IPv6).
bool exempted(std::string_view no_proxy, std::string_view host);

// A system answer as the platforms give it ("direct://", "http://host:port", "socks://host:port"...)
// as a route; none for a kind of proxy libcurl cannot use.
std::optional<Route> route_of(std::string_view system_url);

// The proxy URL without its credentials, for a log line: "http://host:port".
std::string shown(const Route& route);

// The platform's own question: answers once, on a thread of its own, with the system's proxy
// URLs for `url` in order, or the system's reason it could not say. The answer may come after
// the asker stopped waiting.
class SystemQuestion {
 public:
  using Answer = std::function<void(Result<std::vector<std::string>>)>;
  virtual ~SystemQuestion() = default;
  virtual void ask(std::string url, Answer answer) = 0;
};

// This platform's question (Linux: GIO's default proxy resolver, asked on a GLib thread of its own).
std::shared_ptr<SystemQuestion> system_question();

inline constexpr std::chrono::milliseconds kLookupLimit{3000};

class Resolver {
 public:
  Resolver(std::shared_ptr<SystemQuestion> system, Environment environment,
           std::chrono::milliseconds limit = kLookupLimit);

  // The routes to try for `url`, in order; never empty. Waits for the system up to the limit.
  Routes routes(std::string_view url) const;

 private:
  std::optional<std::vector<std::string>> ask_system(std::string_view url, std::string_view host) const;

  std::shared_ptr<SystemQuestion> system_;
  Environment environment_;
  std::chrono::milliseconds limit_;
};

// The resolver of this machine: the system's question and the environment's variables.
std::shared_ptr<const Resolver> system_resolver(Environment environment);

}  // namespace ovix::platform::proxy
