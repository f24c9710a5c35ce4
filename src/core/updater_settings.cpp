/*
 * Copies the embedded updater values into a struct with strings of its own, so a caller can
 * replace endpoints without touching the embedded configuration.
 */
#include "core/updater_settings.hpp"

#include "core/embedded.hpp"

namespace ovix::app_config {

UpdaterSettings updater() {
  const auto& u = embedded::updater();
  UpdaterSettings s;
  s.insecure_transport = u.insecure_transport;
  for (auto e : u.endpoints) s.endpoints.emplace_back(e);
  s.pubkey = std::string(u.pubkey);
  s.max_package_bytes = u.max_package_bytes;
  return s;
}

}  // namespace ovix::app_config
