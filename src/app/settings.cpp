#include "app/settings.hpp"

#include <cstdlib>

namespace ovix {

namespace {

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
  return s;
}

}  // namespace ovix
