/*
 * Fetches the client configuration, reduces it to the page's record and keeps the last applied
 * record behind a mutex, so that a store and a read on different threads do not collide.
 */
#include "api/remote_config.hpp"

#include <mutex>

#include "api/client.hpp"
#include "platform/text.hpp"

namespace ovix::api {

std::optional<ClientConfig> config(const Service& service, const std::string& token) {
  auto response = get(service, "/api/app/config", token);
  if (!response.ok()) return std::nullopt;
  auto reply = json::decode<ConfigResp>(response.body);
  if (!reply || !reply->ok) return std::nullopt;
  return std::move(reply->config);
}

}  // namespace ovix::api

namespace ovix::remote_config {

RemoteConfig default_config() {
  return RemoteConfig{};
}

RemoteConfig derive(const api::ClientConfig& config) {
  RemoteConfig out;
  out.features = config.features;
  out.maintenance = config.maintenance;
  if (!text::is_blank(config.disclaimer)) out.disclaimer = config.disclaimer;
  return out;
}

bool LastApplied::store_if_changed(const RemoteConfig& config) {
  std::lock_guard lock(mu_);
  // Compared before last_ is overwritten below. An empty last_ counts as changed, so even a first
  // record equal to the defaults is reported.
  bool changed = !last_ || !(*last_ == config);
  last_ = config;
  return changed;
}

RemoteConfig LastApplied::current() const {
  std::lock_guard lock(mu_);
  return last_ ? *last_ : default_config();
}

}  // namespace ovix::remote_config
