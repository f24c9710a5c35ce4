/*
 * Reads the service's JSON replies into their records, one from_json specialization per type, each
 * a table pairing a key with the member it fills. Keys under `req` must be present, while those
 * under `dflt` may be missing and leave the member at its default. The order of a table matters
 * too, because a reply written as an array is matched by position, so new keys belong at the end.
 */
#include "api/records.hpp"

namespace ovix::json {

using namespace ovix::api;

// A refused login such as {"ok":false,"error":"x"} decodes, with token and account left empty.
template <>
Result<LoginResp> from_json<LoginResp>(const Value& v) {
  return read_record<LoginResp>(v, "LoginResp",
                                {req("ok", &LoginResp::ok), dflt("token", &LoginResp::token),
                                 dflt("account", &LoginResp::account), dflt("error", &LoginResp::error)});
}

// A reply without an account still decodes; api::me is what turns it down.
template <>
Result<MeResp> from_json<MeResp>(const Value& v) {
  return read_record<MeResp>(v, "MeResp", {req("ok", &MeResp::ok), dflt("account", &MeResp::account)});
}

// Every key is optional, so {} gives a configuration made of defaults.
template <>
Result<ClientConfig> from_json<ClientConfig>(const Value& v) {
  return read_record<ClientConfig>(
      v, "ClientConfig",
      {dflt("adapterId", &ClientConfig::adapter_id), dflt("probeTargets", &ClientConfig::probe_targets),
       dflt("benefitNote", &ClientConfig::benefit_note), dflt("disclaimer", &ClientConfig::disclaimer),
       dflt("channelConfig", &ClientConfig::channel_config), dflt("features", &ClientConfig::features),
       dflt("maintenance", &ClientConfig::maintenance), dflt("syncSeconds", &ClientConfig::sync_seconds)});
}

template <>
Result<ConfigResp> from_json<ConfigResp>(const Value& v) {
  return read_record<ConfigResp>(v, "ConfigResp",
                                 {req("ok", &ConfigResp::ok), dflt("config", &ConfigResp::config)});
}

// A command without a payload is accepted and carries a null value, but one without an id or kind
// is not.
template <>
Result<RemoteCommand> from_json<RemoteCommand>(const Value& v) {
  return read_record<RemoteCommand>(v, "RemoteCommand",
                                    {req("id", &RemoteCommand::id), req("kind", &RemoteCommand::kind),
                                     dflt("payload", &RemoteCommand::payload)});
}

// This reply has no "ok" key; a missing command list reads as an empty one.
template <>
Result<SyncResp> from_json<SyncResp>(const Value& v) {
  return read_record<SyncResp>(v, "SyncResp",
                               {dflt("config", &SyncResp::config), dflt("commands", &SyncResp::commands)});
}

// With both keys optional, {} decodes as well, so callers must expect neither code nor error.
template <>
Result<ErrResp> from_json<ErrResp>(const Value& v) {
  return read_record<ErrResp>(v, "ErrResp", {dflt("code", &ErrResp::code), dflt("error", &ErrResp::error)});
}

// All six keys are required: an unknown size has to be sent as totalBytes 0, not left out.
template <>
Result<InstallerLink> from_json<InstallerLink>(const Value& v) {
  return read_record<InstallerLink>(
      v, "InstallerLink",
      {req("url", &InstallerLink::url), req("expiresAt", &InstallerLink::expires_at),
       req("ttlSeconds", &InstallerLink::ttl_seconds), req("fileName", &InstallerLink::file_name),
       req("totalBytes", &InstallerLink::total_bytes), req("displayName", &InstallerLink::display_name)});
}

template <>
Result<InstallerResp> from_json<InstallerResp>(const Value& v) {
  return read_record<InstallerResp>(v, "InstallerResp",
                                    {req("ok", &InstallerResp::ok), dflt("error", &InstallerResp::error),
                                     dflt("installer", &InstallerResp::installer)});
}

// One announcement lacking a key fails the whole reply, and announcements::fetch then returns an
// empty list.
template <>
Result<ServerAnnouncement> from_json<ServerAnnouncement>(const Value& v) {
  return read_record<ServerAnnouncement>(
      v, "ServerAnnouncement",
      {req("id", &ServerAnnouncement::id), req("title", &ServerAnnouncement::title),
       req("body", &ServerAnnouncement::body), req("format", &ServerAnnouncement::format),
       req("level", &ServerAnnouncement::level), req("updatedAt", &ServerAnnouncement::updated_at)});
}

template <>
Result<AnnResp> from_json<AnnResp>(const Value& v) {
  return read_record<AnnResp>(v, "AnnResp",
                              {req("ok", &AnnResp::ok), dflt("announcements", &AnnResp::announcements)});
}

}  // namespace ovix::json
