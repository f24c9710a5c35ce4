// The announcement commands.
#include "announcements/commands.hpp"

#include "announcements/announcements.hpp"
#include "session/session.hpp"
#include "types/records_json.hpp"

namespace ovix::commands {

Answer get_announcements(const AppHandle& app) {
  auto service = app.service();
  auto token = session::current_token();
  if (!token) return json::Value::array();
  return json::to_value(announcements::fetch(service, token));
}

Answer mark_announcement_read(const AppHandle&, std::int64_t id, const std::string& updated_at) {
  announcements::mark_read(id, updated_at);
  return json::Value();
}

Answer mark_all_announcements_read(const AppHandle& app) {
  auto service = app.service();
  auto token = session::current_token();
  if (!token) return json::Value();
  announcements::mark_all_read(announcements::fetch(service, token));
  return json::Value();
}

}  // namespace ovix::commands
