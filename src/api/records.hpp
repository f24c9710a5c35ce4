#pragma once
// The service's reply records. Read them with json::decode<T>(body) / json::from_json<T>(value);
// the envelope DataResp is generic, so it has its own reader: api::decode_data_resp<T>(body).
// Keys a record does not name are skipped; a repeated key, a missing required key or a wrong
// type fails the whole reply; null for an optional key means absent; a JSON array is read by
// position, and a position past its end counts as a missing key (so optional trailing keys may
// be left out).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/read.hpp"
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

struct MeResp {
  bool ok = false;
  std::optional<AccountInfo> account;
  bool operator==(const MeResp&) const = default;
};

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

struct ConfigResp {
  bool ok = false;
  std::optional<ClientConfig> config;
  bool operator==(const ConfigResp&) const = default;
};

struct RemoteCommand {
  std::int64_t id = 0;
  std::string kind;
  json::Value payload;  // null when absent
  bool operator==(const RemoteCommand&) const = default;
};

struct SyncResp {
  std::optional<ClientConfig> config;
  std::vector<RemoteCommand> commands;  // absent: empty; null refused
  bool operator==(const SyncResp&) const = default;
};

// The body of a refused sync (status 401 or 403).
struct ErrResp {
  std::optional<std::string> code;
  std::optional<std::string> error;
  bool operator==(const ErrResp&) const = default;
};

struct InstallerLink {
  std::string url;
  std::int64_t expires_at = 0;
  std::int64_t ttl_seconds = 0;
  std::string file_name;
  std::uint64_t total_bytes = 0;  // 0: not given
  std::string display_name;
  bool operator==(const InstallerLink&) const = default;
};

struct InstallerResp {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<InstallerLink> installer;
  bool operator==(const InstallerResp&) const = default;
};

struct ServerAnnouncement {
  std::int64_t id = 0;
  std::string title;
  std::string body;
  std::string format;
  std::string level;
  std::string updated_at;
  bool operator==(const ServerAnnouncement&) const = default;
};

struct AnnResp {
  bool ok = false;
  std::vector<ServerAnnouncement> announcements;  // absent: empty; null refused
  bool operator==(const AnnResp&) const = default;
};

// The envelope of the points and check-in replies.
template <class T>
struct DataResp {
  bool ok = false;
  std::optional<T> data;
  std::optional<std::string> error;
  bool operator==(const DataResp&) const = default;
};

template <class T>
Result<DataResp<T>> read_data_resp(const json::Value& v) {
  return json::read_record<DataResp<T>>(
      v, "DataResp",
      {json::req("ok", &DataResp<T>::ok), json::dflt("data", &DataResp<T>::data),
       json::dflt("error", &DataResp<T>::error)});
}

template <class T>
Result<DataResp<T>> decode_data_resp(std::string_view body) {
  auto v = json::parse(body);
  if (!v) return std::move(v).take_error();
  return read_data_resp<T>(*v);
}

}  // namespace ovix::api

namespace ovix::json {

template <>
Result<api::LoginResp> from_json<api::LoginResp>(const Value& v);
template <>
Result<api::MeResp> from_json<api::MeResp>(const Value& v);
template <>
Result<api::ClientConfig> from_json<api::ClientConfig>(const Value& v);
template <>
Result<api::ConfigResp> from_json<api::ConfigResp>(const Value& v);
template <>
Result<api::RemoteCommand> from_json<api::RemoteCommand>(const Value& v);
template <>
Result<api::SyncResp> from_json<api::SyncResp>(const Value& v);
template <>
Result<api::ErrResp> from_json<api::ErrResp>(const Value& v);
template <>
Result<api::InstallerLink> from_json<api::InstallerLink>(const Value& v);
template <>
Result<api::InstallerResp> from_json<api::InstallerResp>(const Value& v);
template <>
Result<api::ServerAnnouncement> from_json<api::ServerAnnouncement>(const Value& v);
template <>
Result<api::AnnResp> from_json<api::AnnResp>(const Value& v);

}  // namespace ovix::json
