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

namespace {

std::mutex g_mu;
std::optional<RemoteConfig> g_last;

}  // namespace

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

bool store_if_changed(const RemoteConfig& config) {
  std::lock_guard lock(g_mu);
  bool changed = !g_last || !(*g_last == config);
  g_last = config;
  return changed;
}

RemoteConfig current() {
  std::lock_guard lock(g_mu);
  return g_last ? *g_last : default_config();
}

}  // namespace ovix::remote_config
