#include "platform/linux/shell/links.hpp"

#include <glib.h>

#include "platform/opener.hpp"

namespace ovix::platform::gtk {

std::optional<std::string> origin_of(const char* uri) {
  if (!uri) return std::nullopt;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  std::optional<std::string> out;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host && *host) {
    std::string s = scheme;
    for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
    std::string h = host;
    for (auto& c : h) c = static_cast<char>(g_ascii_tolower(c));
    int port = g_uri_get_port(parsed);
    out = s + "://" + h;
    bool default_port = (s == "http" && port == 80) || (s == "https" && port == 443);
    if (port > 0 && !default_port) *out += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return out;
}

std::string scheme_of(const char* uri) {
  if (!uri) return {};
  char* s = g_uri_parse_scheme(uri);
  std::string out = s ? s : "";
  g_free(s);
  for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

bool is_web(const std::string& scheme) {
  return scheme == "http" || scheme == "https";
}

void open_externally(const char* uri, bool web_only) {
  std::string scheme = scheme_of(uri);
  if (!(is_web(scheme) || (!web_only && (scheme == "mailto" || scheme == "tel")))) return;
  (void)opener::open(uri);
}

}  // namespace ovix::platform::gtk
