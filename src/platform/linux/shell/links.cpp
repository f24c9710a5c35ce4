/*
 * Reads a URI with GLib for its origin or its scheme, and passes a link to the opener only when
 * opens_outside accepts that scheme.
 */
#include "platform/linux/shell/links.hpp"

#include <glib.h>

#include "platform/navigation.hpp"
#include "platform/opener.hpp"

namespace ovix::platform::gtk {

std::optional<std::string> origin_of(const char* uri) {
  if (!uri) return std::nullopt;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  std::optional<std::string> out;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host && *host) out = web_origin(scheme, host, g_uri_get_port(parsed));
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

void open_externally(const char* uri, bool web_only) {
  if (opens_outside(scheme_of(uri), web_only)) (void)opener::open(uri);
}

}  // namespace ovix::platform::gtk
