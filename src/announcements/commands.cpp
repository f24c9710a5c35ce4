// The announcement commands.
#include "announcements/commands.hpp"

#include "announcements/announcements.hpp"
#include "session/session.hpp"
#include "types/records_json.hpp"

namespace ovix::commands {

Answer get_announcements(const AppHandle& app) {
  auto service = app.service();
  auto token = app.state<session::Store>().current_token();
  if (!token) return json::Value::array();
  return json::to_value(announcements::fetch(service, token, app.state<announcements::ReadState>()));
}

Answer mark_announcement_read(const AppHandle& app, std::int64_t id, const std::string& updated_at) {
  app.state<announcements::ReadState>().mark_read(id, updated_at);
  return json::Value();
}

Answer mark_all_announcements_read(const AppHandle& app) {
  auto service = app.service();
  auto token = app.state<session::Store>().current_token();
  if (!token) return json::Value();
  auto& read = app.state<announcements::ReadState>();
  read.mark_all_read(announcements::fetch(service, token, read));
  return json::Value();
}

}  // namespace ovix::commands
