// The periodic sync: the device state out, the configuration and the remote commands back.
#include <algorithm>

#include "api/client.hpp"
#include "api/remote_config.hpp"
#include "core/apply_config.hpp"
#include "core/events.hpp"
#include "core/identity.hpp"
#include "json/json.hpp"
#include "live/live.hpp"
#include "live/texts.hpp"
#include "platform/log.hpp"
#include "report/report.hpp"
#include "session/session.hpp"
#include "system/game.hpp"
#include "types/records_json.hpp"

namespace ovix::live {

// The sync body and the diagnostics report both take the label from here, so the two agree.
std::string os_version_label(const AppHandle& app) {
  return app.state<report::Reporter>().os_version();
}

// The status is copied once, so "adapterId" and "optimizing" describe the same moment even if the
// optimizer changes meanwhile.
json::Value sync_body(const AppHandle& app) {
  AppState& state = app.state();
  OptimizeStatus status = state.optimizer.status();
  json::Value body = json::Value::object();
  body.set("adapterId", status.adapter_id);
  body.set("appVersion", identity::kVersion);
  body.set("arch", identity::kArch);
  // Only whether the game was found is sent, never its path.
  body.set("gameInstalled", system::find_game_path(app.game_search()).has_value());
  body.set("optimizing", status.state == OptimizeState::active);
  body.set("osVersion", os_version_label(app));
  return body;
}

std::uint32_t interval_for(const api::SyncResp& reply) {
  if (!reply.config || !reply.config->sync_seconds) return kDefaultInterval;
  // Clamped in 64 bits and narrowed afterwards: 5 gives 15, 900 gives 600, and 4294967316, which
  // an earlier cast would turn into 20, also gives 600.
  std::uint64_t s = *reply.config->sync_seconds;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(s, kMinInterval, kMaxInterval));
}

// Starts from the defaults and replaces code and message independently: a 403 whose body has an
// error text but no code keeps "blocked" and shows that text.
SessionEnded refusal(long status, std::string_view body) {
  SessionEnded record{status == 403 ? "blocked" : "expired", texts::kSessionExpired};
  if (auto err = json::decode<api::ErrResp>(body)) {
    if (err->code) record.code = *err->code;
    if (err->error) record.message = *err->error;
  }
  return record;
}

void end_session(const AppHandle& app, const std::string& token, const SessionEnded& record) {
  // Checked and forgotten in one step: a sign-in in between keeps its session.
  auto generation = app.state<session::Store>().forget_in_memory_if(token);
  if (!generation) return;
  OVIX_LOG(info, "ovix::live", texts::fill(texts::kSessionEndedLog, {record.code}));
  events::session_ended(app, record);
  app.sign_out(*generation);
}

// The configuration itself is applied on every sync that carries one; only the push to the page
// depends on a change in the derived record.
void apply_config(const AppHandle& app, const api::ClientConfig& config) {
  apply_client_config(app, config);
  RemoteConfig shown = remote_config::derive(config);
  if (app.state<remote_config::LastApplied>().store_if_changed(shown)) events::remote_config(app, shown);
}

SyncOutcome sync_once(const AppHandle& app, const std::string& token) {
  const api::Service service = app.service();
  auto reply = api::post_json(service, "/api/app/sync", token, sync_body(app));
  // Tested before the general failure check below, which would otherwise take 401 and 403 as
  // "unchanged" and leave the session alive.
  if (reply.status == 401 || reply.status == 403) {
    end_session(app, token,
                refusal(reply.status, reply.ok() ? std::string_view(reply.body) : std::string_view()));
    return SyncOutcome::ended();
  }
  if (!reply.ok() || reply.status < 200 || reply.status > 299) return SyncOutcome::unchanged();
  auto decoded = json::decode<api::SyncResp>(reply.body);
  if (!decoded) return SyncOutcome::unchanged();

  // The answer belongs to the session that asked: once it has ended (or another began), nothing
  // of it is applied, shown or reported as done.
  session::Store& session = app.state<session::Store>();
  // Reads the token in memory anew at each call, so a sign-out during the request or during a
  // command is noticed at the next check.
  auto still_asked = [&] { return session.memory_token() == token; };
  if (!still_asked()) return SyncOutcome::unchanged();
  std::uint32_t interval = interval_for(*decoded);
  if (decoded->config) apply_config(app, *decoded->config);
  for (const auto& command : decoded->commands) {
    // Asked again before each command, as the previous one may have taken long. If the session
    // ends while the second of three commands runs, the third is not run and no interval is
    // returned.
    if (!still_asked()) return SyncOutcome::unchanged();
    // A refused or unknown command is acknowledged too. The result of posting the acknowledgement
    // is ignored, so a lost one neither stops the commands after it nor is sent again here.
    Ack ack = run_command(app, token, command);
    (void)api::post_json(service, "/api/app/commands/result", token, ack_body(command.id, ack));
  }
  return SyncOutcome::interval(interval);
}

}  // namespace ovix::live
