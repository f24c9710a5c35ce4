/*
 * Applies rules to the raw environment values: a HOME that is not UTF-8 counts as unset, and the
 * service gets its trust store and shared proxy.
 */
#include "core/settings.hpp"

#include "platform/text.hpp"

namespace ovix {

std::optional<std::string> Settings::home_text() const {
  if (home && text::is_valid_utf8(*home)) return home;
  return std::nullopt;
}

api::Service service_of(const Settings& settings, std::string device_id) {
  api::Service service{api::api_base(settings.api_base), std::move(device_id), settings.ca_file()};
  service.proxy = settings.proxy;
  return service;
}

}  // namespace ovix
