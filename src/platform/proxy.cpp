/*
 * Decides the routes a request may take by merging two sources: the system's answer for the URL
 * and the environment's proxy variables. Resolver::routes asks the system, turns each returned URL
 * into a Route, and turns to the environment only when no usable proxy came back. The exemption
 * list is consulted only on that environment path. The system answers through a callback, so the
 * caller's wait and the late answer share one locked, reference-counted state.
 */
#include "platform/proxy.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/http.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace ovix::platform::proxy {
namespace {

constexpr const char* kTarget = "ovix::platform";

// The first of the variables that is set and not empty.
std::optional<std::string> first_set(std::initializer_list<const std::optional<std::string>*> variables) {
  // A variable holding only blanks counts as unset, so the next one in the list gets its turn.
  for (const auto* v : variables)
    if (*v && !text::trim(**v).empty()) return std::string(text::trim(**v));
  return std::nullopt;
}

// An address in network byte order: 4 bytes for IPv4, 16 for IPv6; none for a name.
struct Address {
  std::array<unsigned char, 16> bytes{};
  int length = 0;
};

std::optional<Address> address_of(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  // inet_pton needs a NUL-terminated string, which a string_view does not promise.
  const std::string s(text);
  Address a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
    a.length = 4;
  } else if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
    a.length = 16;
  } else {
    return std::nullopt;
  }
  return a;
}

// `entry` an address, or a range "address/bits", holding `host`.
bool address_matches(const Address& host, std::string_view entry) {
  // Stays -1 for an entry without a slash, which then has to match in all 32 or 128 bits.
  int bits = -1;
  if (auto slash = entry.find('/'); slash != std::string_view::npos) {
    const std::string digits(entry.substr(slash + 1));
    char* end = nullptr;
    bits = static_cast<int>(std::strtol(digits.c_str(), &end, 10));
    if (digits.empty() || *end != '\0') return false;
    entry = entry.substr(0, slash);
  }
  auto net = address_of(entry);
  // An IPv4 host never matches an IPv6 entry, nor the reverse, as their lengths differ.
  if (!net || net->length != host.length) return false;
  if (bits < 0 || bits > host.length * 8) bits = host.length * 8;
  for (int i = 0; i < bits; ++i) {
    const int mask = 0x80 >> (i % 8);
    if ((host.bytes[i / 8] & mask) != (net->bytes[i / 8] & mask)) return false;
  }
  return true;
}

// A name matches itself and the names below it; a leading dot says the same.
bool name_matches(std::string_view host, std::string_view entry) {
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (host.size() == entry.size()) return text::iequals_ascii(host, entry);
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         text::iequals_ascii(host.substr(host.size() - entry.size()), entry);
}

}  // namespace

bool exempted(std::string_view no_proxy, std::string_view host) {
  if (text::trim(no_proxy) == "*") return true;
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const auto address = address_of(host);
  std::size_t at = 0;
  // After the last entry `at` becomes size + 1, which ends the loop. In "a, b" the comma and the
  // space each end an entry, and the empty one between them is skipped.
  while (at <= no_proxy.size()) {
    std::size_t end = no_proxy.find_first_of(", ", at);
    if (end == std::string_view::npos) end = no_proxy.size();
    std::string_view entry = no_proxy.substr(at, end - at);
    at = end + 1;
    if (entry.empty()) continue;
    // A host that is an address is compared with addresses and ranges only, any other host with
    // names only.
    if (address ? address_matches(*address, entry) : name_matches(host, entry)) return true;
  }
  return false;
}

std::optional<std::string> environment_proxy(const Environment& e, std::string_view url) {
  auto parts = http::parse_url(url);
  if (!parts) return std::nullopt;
  if (auto no = first_set({&e.no_proxy, &e.NO_PROXY}); no && exempted(*no, parts->host)) return std::nullopt;
  std::optional<std::string> named;
  if (parts->scheme == "http")
    named = first_set({&e.http_proxy, &e.all_proxy, &e.ALL_PROXY});
  else if (parts->scheme == "https")
    named = first_set({&e.https_proxy, &e.HTTPS_PROXY, &e.all_proxy, &e.ALL_PROXY});
  // A proxy named without a scheme is an HTTP proxy, as libcurl reads it.
  if (named && named->find("://") == std::string::npos) named = "http://" + *named;
  return named;
}

std::optional<Route> route_of(std::string_view system_url) {
  const auto colon = system_url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = text::lower_ascii(system_url.substr(0, colon));
  const std::string_view rest = system_url.substr(colon + 3);
  if (scheme == "direct") return Route{};
  if (rest.empty()) return std::nullopt;
  if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a")
    return Route{scheme + "://" + std::string(rest)};
  // A SOCKS proxy of the system's settings is handed the name, as SOCKS 5 with remote resolution.
  if (scheme == "socks" || scheme == "socks5" || scheme == "socks5h")
    return Route{"socks5h://" + std::string(rest)};
  return std::nullopt;
}

std::string shown(const Route& route) {
  if (route.direct()) return "direct";
  auto parts = http::parse_url(route.proxy);
  // The raw text is not shown here, as it may carry a user and password.
  if (!parts) return "a proxy";
  return parts->scheme + "://" + parts->host + (parts->port ? ":" + std::to_string(*parts->port) : "");
}

Resolver::Resolver(std::shared_ptr<SystemQuestion> system, Environment environment,
                   std::chrono::milliseconds limit)
    : system_(std::move(system)), environment_(std::move(environment)), limit_(limit) {}

std::optional<std::vector<std::string>> Resolver::ask_system(std::string_view url,
                                                             std::string_view host) const {
  struct Pending {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<std::vector<std::string>>> answer;
  };
  // Owned by the callback as well as this call, so an answer arriving after the time limit still
  // has a live state to write to.
  auto pending = std::make_shared<Pending>();
  system_->ask(std::string(url), [pending](Result<std::vector<std::string>> answer) {
    {
      std::lock_guard lock(pending->mu);
      pending->answer = std::move(answer);
    }
    pending->cv.notify_all();
  });
  std::unique_lock lock(pending->mu);
  // The predicate covers an answer given before the wait began, as well as spurious wake-ups.
  if (!pending->cv.wait_for(lock, limit_, [&] { return pending->answer.has_value(); })) {
    OVIX_LOG(warn, kTarget,
             "[OVIX] the system's proxy settings gave no answer for " + std::string(host) + " within " +
                 std::to_string(limit_.count()) + " ms; going direct");
    return std::nullopt;
  }
  if (!*pending->answer) {
    OVIX_LOG(warn, kTarget,
             "[OVIX] the system's proxy settings failed for " + std::string(host) + " (" +
                 pending->answer->error() + "); going direct");
    return std::nullopt;
  }
  return std::move(*pending->answer).value();
}

Routes Resolver::routes(std::string_view url) const {
  auto parts = http::parse_url(url);
  Routes routes;
  if (parts && system_) {
    if (auto answer = ask_system(url, parts->host)) {
      for (const auto& given : *answer) {
        if (auto route = route_of(given))
          routes.push_back(std::move(*route));
        else
          OVIX_LOG(info, kTarget, "[OVIX] a kind of proxy that cannot be used is skipped");
      }
    }
  }
  // Also true for an empty list, so a timeout, a failure or an answer of only unusable proxies
  // leads to the environment too.
  const bool all_direct =
      std::all_of(routes.begin(), routes.end(), [](const Route& r) { return r.direct(); });
  // One proxy among the system's routes is enough to keep its list as given, including any direct
  // entry.
  if (all_direct) {
    if (auto named = environment_proxy(environment_, url)) return {Route{*named}};
  }
  if (routes.empty()) routes.push_back(Route{});
  return routes;
}

std::shared_ptr<const Resolver> system_resolver(Environment environment) {
  return std::make_shared<const Resolver>(system_question(), std::move(environment));
}

}  // namespace ovix::platform::proxy
