#pragma once
// The service's reply records, each followed by its JSON form (json/record.hpp), the one table its
// reader follows: json::decode<T>(body) / json::from_json<T>(value), the envelope as
// json::decode<DataResp<T>>(body). Keys a record does not name
// are skipped; a repeated key, a missing required key or a wrong type fails the whole reply; null
// for an optional key means absent; a JSON array is read by position, and a position past its end
// counts as a missing key (so the defaulted trailing keys may be left out).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "json/value.hpp"
#include "probe/targets.hpp"
#include "types/records.hpp"
#include "types/records_json.hpp"

namespace ovix::api {

struct LoginResp {
  bool ok = false;
  std::optional<std::string> token;
  std::optional<AccountInfo> account;
  std::optional<std::string> error;
  bool operator==(const LoginResp&) const = default;
};

constexpr auto json_form(json::Of<LoginResp>) {
  return json::record<LoginResp>(
      "LoginResp", json::field("ok", &LoginResp::ok), json::defaulted("token", &LoginResp::token),
      json::defaulted("account", &LoginResp::account), json::defaulted("error", &LoginResp::error));
}

struct MeResp {
  bool ok = false;
  std::optional<AccountInfo> account;
  bool operator==(const MeResp&) const = default;
};

constexpr auto json_form(json::Of<MeResp>) {
  return json::record<MeResp>("MeResp", json::field("ok", &MeResp::ok),
                              json::defaulted("account", &MeResp::account));
}

// The remote client configuration; no key is required.
struct ClientConfig {
  std::string adapter_id;
  std::vector<ProbeTarget> probe_targets;
  std::optional<std::string> benefit_note;
  std::string disclaimer;
  json::Value channel_config;  // any JSON value; null when missing
  Features features;
  Maintenance maintenance;
  std::optional<std::uint64_t> sync_seconds;
  bool operator==(const ClientConfig&) const = default;
};

constexpr auto json_form(json::Of<ClientConfig>) {
  return json::record<ClientConfig>("ClientConfig", json::defaulted("adapterId", &ClientConfig::adapter_id),
                                    json::defaulted("probeTargets", &ClientConfig::probe_targets),
                                    json::defaulted("benefitNote", &ClientConfig::benefit_note),
                                    json::defaulted("disclaimer", &ClientConfig::disclaimer),
                                    json::defaulted("channelConfig", &ClientConfig::channel_config),
                                    json::defaulted("features", &ClientConfig::features),
                                    json::defaulted("maintenance", &ClientConfig::maintenance),
                                    json::defaulted("syncSeconds", &ClientConfig::sync_seconds));
}

struct ConfigResp {
  bool ok = false;
  std::optional<ClientConfig> config;
  bool operator==(const ConfigResp&) const = default;
};

constexpr auto json_form(json::Of<ConfigResp>) {
  return json::record<ConfigResp>("ConfigResp", json::field("ok", &ConfigResp::ok),
                                  json::defaulted("config", &ConfigResp::config));
}

struct RemoteCommand {
  std::int64_t id = 0;
  std::string kind;
  json::Value payload;  // null when absent
  bool operator==(const RemoteCommand&) const = default;
};

constexpr auto json_form(json::Of<RemoteCommand>) {
  return json::record<RemoteCommand>("RemoteCommand", json::field("id", &RemoteCommand::id),
                                     json::field("kind", &RemoteCommand::kind),
                                     json::defaulted("payload", &RemoteCommand::payload));
}

struct SyncResp {
  std::optional<ClientConfig> config;
  std::vector<RemoteCommand> commands;  // absent: empty; null refused
  bool operator==(const SyncResp&) const = default;
};

constexpr auto json_form(json::Of<SyncResp>) {
  return json::record<SyncResp>("SyncResp", json::defaulted("config", &SyncResp::config),
                                json::defaulted("commands", &SyncResp::commands));
}

// The body of a refused sync (status 401 or 403).
struct ErrResp {
  std::optional<std::string> code;
  std::optional<std::string> error;
  bool operator==(const ErrResp&) const = default;
};

constexpr auto json_form(json::Of<ErrResp>) {
  return json::record<ErrResp>("ErrResp", json::defaulted("code", &ErrResp::code),
                               json::defaulted("error", &ErrResp::error));
}

struct InstallerLink {
  std::string url;
  std::int64_t expires_at = 0;
  std::int64_t ttl_seconds = 0;
  std::string file_name;
  std::uint64_t total_bytes = 0;  // 0: not given
  std::string display_name;
  bool operator==(const InstallerLink&) const = default;
};

constexpr auto json_form(json::Of<InstallerLink>) {
  return json::record<InstallerLink>("InstallerLink", json::field("url", &InstallerLink::url),
                                     json::field("expiresAt", &InstallerLink::expires_at),
                                     json::field("ttlSeconds", &InstallerLink::ttl_seconds),
                                     json::field("fileName", &InstallerLink::file_name),
                                     json::field("totalBytes", &InstallerLink::total_bytes),
                                     json::field("displayName", &InstallerLink::display_name));
}

struct InstallerResp {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<InstallerLink> installer;
  bool operator==(const InstallerResp&) const = default;
};

constexpr auto json_form(json::Of<InstallerResp>) {
  return json::record<InstallerResp>("InstallerResp", json::field("ok", &InstallerResp::ok),
                                     json::defaulted("error", &InstallerResp::error),
                                     json::defaulted("installer", &InstallerResp::installer));
}

struct ServerAnnouncement {
  std::int64_t id = 0;
  std::string title;
  std::string body;
  std::string format;
  std::string level;
  std::string updated_at;
  bool operator==(const ServerAnnouncement&) const = default;
};

constexpr auto json_form(json::Of<ServerAnnouncement>) {
  return json::record<ServerAnnouncement>(
      "ServerAnnouncement", json::field("id", &ServerAnnouncement::id),
      json::field("title", &ServerAnnouncement::title), json::field("body", &ServerAnnouncement::body),
      json::field("format", &ServerAnnouncement::format), json::field("level", &ServerAnnouncement::level),
      json::field("updatedAt", &ServerAnnouncement::updated_at));
}

struct AnnResp {
  bool ok = false;
  std::vector<ServerAnnouncement> announcements;  // absent: empty; null refused
  bool operator==(const AnnResp&) const = default;
};

constexpr auto json_form(json::Of<AnnResp>) {
  return json::record<AnnResp>("AnnResp", json::field("ok", &AnnResp::ok),
                               json::defaulted("announcements", &AnnResp::announcements));
}

// The envelope of the points and check-in replies.
template <class T>
struct DataResp {
  bool ok = false;
  std::optional<T> data;
  std::optional<std::string> error;
  bool operator==(const DataResp&) const = default;
};

template <class T>
constexpr auto json_form(json::Of<DataResp<T>>) {
  return json::record<DataResp<T>>("DataResp", json::field("ok", &DataResp<T>::ok),
                                   json::defaulted("data", &DataResp<T>::data),
                                   json::defaulted("error", &DataResp<T>::error));
}

// Written like the page's records (only the tests write them).
using ovix::to_json;

}  // namespace ovix::api
