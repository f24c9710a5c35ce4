#pragma once
// The settings the environment gives the application, read once at start-up by the application
// (app/settings.hpp) and carried by AppContext. Each value is kept exactly as the environment held
// it; none means the variable was unset. The module that uses a value applies its own rule to it.
#include <memory>
#include <optional>
#include <string>

#include "api/client.hpp"
#include "platform/proxy.hpp"

namespace ovix {

struct Settings {
  std::optional<std::string> optimizer;      // OVIX_OPTIMIZER: the optimizer's channel kind
  std::optional<std::string> ovixctl;        // OVIX_OVIXCTL: the control program's path
  std::optional<std::string> api_base;       // OVIX_API_BASE: the service's base URL
  std::optional<std::string> booking_site;   // OVIX_BOOKING_SITE: the booking platform's base URL
  std::optional<std::string> home;           // HOME: the user's folder
  std::optional<std::string> ssl_cert_file;  // SSL_CERT_FILE: the trust store of every HTTPS request
  // http_proxy, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, no_proxy, NO_PROXY.
  platform::proxy::Environment proxy_environment;
  // Which proxy every request takes: the system's proxy settings with the variables above, made at
  // start-up; none (a context a test makes) sends every request direct.
  std::shared_ptr<const platform::proxy::Resolver> proxy;

  // The trust store a request names: SSL_CERT_FILE when set and not empty, else "" (the system's).
  std::string ca_file() const { return ssl_cert_file.value_or(""); }
  // HOME when set and valid text (it may be empty), else none.
  std::optional<std::string> home_text() const;
};

// The service these settings name, asked for by the device `device_id`.
api::Service service_of(const Settings& settings, std::string device_id);

}  // namespace ovix
