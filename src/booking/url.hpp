#pragma once
// A strict reading of http and https URLs: what RFC 3986 allows, no user information, a host
// and an optional port. Nothing is repaired: white space, control characters, backslashes and
// malformed escapes make a URL unreadable.
#include <optional>
#include <string>
#include <string_view>

namespace ovix::booking {

struct HttpUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower-case; IPv6 literals in brackets
  std::optional<unsigned> port;
  std::string rest;  // path, query and fragment as written
};

std::optional<HttpUrl> parse_http_url(std::string_view url);
// "scheme://host[:port]" as a page of that URL reports its origin (default port left out).
std::string origin_of(const HttpUrl& url);

}  // namespace ovix::booking
