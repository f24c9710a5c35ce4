/*
 * Reads the process environment into one Settings value, copying each variable as it stands
 * without checking it. The proxy variables are filled in before the resolver is built, because the
 * resolver is made from them.
 */
#include "app/settings.hpp"

#include <cstdlib>

namespace ovix {

namespace {

// An unset variable gives none, while one set to nothing gives an empty string, so callers can
// tell them apart.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

Settings read_settings() {
  Settings s;
  s.optimizer = variable("OVIX_OPTIMIZER");
  s.ovixctl = variable("OVIX_OVIXCTL");
  s.api_base = variable("OVIX_API_BASE");
  s.booking_site = variable("OVIX_BOOKING_SITE");
  s.home = variable("HOME");
  s.ssl_cert_file = variable("SSL_CERT_FILE");
  auto& p = s.proxy_environment;
  p.http_proxy = variable("http_proxy");  // never HTTP_PROXY, which a CGI request could set
  p.https_proxy = variable("https_proxy");
  p.HTTPS_PROXY = variable("HTTPS_PROXY");
  p.all_proxy = variable("all_proxy");
  p.ALL_PROXY = variable("ALL_PROXY");
  p.no_proxy = variable("no_proxy");
  p.NO_PROXY = variable("NO_PROXY");
  s.proxy = platform::proxy::system_resolver(p);
  return s;
}

}  // namespace ovix
