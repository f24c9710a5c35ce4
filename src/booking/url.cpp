/*
 * Splits an absolute http or https URL into scheme, host, port and tail by character checks alone,
 * and builds the origin text from such a split. parse_http_url cuts the authority off at the first
 * "/", "?" or "#", checks host and port, then hands the remainder to valid_tail; the first
 * character out of place ends the parse with nullopt. origin_of checks nothing itself and relies
 * on the lower-case host and the port range that parse_http_url sets.
 */
#include "booking/url.hpp"

namespace ovix::booking {

namespace {

bool alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}
bool hexdig(char c) {
  return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool unreserved(char c) {
  return alpha(c) || digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool sub_delim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}
// pchar without the escape, plus "/" and "?" (what path, query and fragment may hold).
bool tail_char(char c) {
  return unreserved(c) || sub_delim(c) || c == ':' || c == '@' || c == '/' || c == '?';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// An empty tail passes. One "#" may open the fragment and a second one fails, while "?" may
// repeat.
bool valid_tail(std::string_view t) {
  bool in_fragment = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '%') {
      // The size test comes first so that both digits are in bounds: in "/%2" the escape starts at
      // 1, and 1 + 2 reaches the size 3, so it fails.
      if (i + 2 >= t.size() || !hexdig(t[i + 1]) || !hexdig(t[i + 2])) return false;
      i += 2;
    } else if (c == '#') {
      if (in_fragment) return false;
      in_fragment = true;
    } else if (!tail_char(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<HttpUrl> parse_http_url(std::string_view url) {
  HttpUrl out;
  std::string_view rest;
  if (url.starts_with("https://")) {
    out.scheme = "https";
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    out.scheme = "http";
    rest = url.substr(7);
  } else {
    return std::nullopt;
  }
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // substr throws when its start is npos, so a URL that ends with its authority needs the empty
  // view.
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  if (authority.front() == '[') {
    std::size_t close = authority.find(']');
    // "[::]" has its bracket at 3 and is the shortest literal accepted; "[]" and "[:]" fail.
    if (close == std::string_view::npos || close < 3) return std::nullopt;
    for (char c : authority.substr(1, close - 1))
      if (!hexdig(c) && c != ':' && c != '.') return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    // Splitting at the first colon leaves "1:2" as the port of "a:1:2", which the digit test below
    // refuses.
    std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    for (char c : host)
      if (!unreserved(c)) return std::nullopt;
  }
  if (!port.empty()) {
    // Five digits give at most 99999, so the sum cannot overflow before the range test. Leading
    // zeros count as digits: "00080" gives 80.
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
      if (!digit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    out.port = value;
  }
  if (!valid_tail(tail)) return std::nullopt;
  // Only the host is folded; the tail keeps its case.
  for (char c : host) out.host += lower(c);
  out.rest = std::string(tail);
  return out;
}

std::string origin_of(const HttpUrl& url) {
  std::string origin = url.scheme + "://" + url.host;
  // The port must match its own scheme: https with 443 loses it, http with 443 keeps ":443".
  bool default_port =
      url.port && ((url.scheme == "https" && *url.port == 443) || (url.scheme == "http" && *url.port == 80));
  if (url.port && !default_port) origin += ":" + std::to_string(*url.port);
  return origin;
}

}  // namespace ovix::booking
