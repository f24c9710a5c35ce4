// The announcement commands.
#include "announcements/commands.hpp"

#include "announcements/announcements.hpp"
#include "session/session.hpp"

namespace ovix::commands {

Result<std::vector<AnnouncementItem>> get_announcements(const AppHandle& app) {
  auto service = app.service();
  auto token = app.state<session::Store>().current_token();
  // Signed out: an empty list, without asking the service.
  if (!token) return std::vector<AnnouncementItem>{};
  return announcements::fetch(service, token, app.state<announcements::ReadState>());
}

Result<void> mark_announcement_read(const AppHandle& app, std::int64_t id, const std::string& updated_at) {
  // Needs no token, since the mark is kept only on this device.
  app.state<announcements::ReadState>().mark_read(id, updated_at);
  return {};
}

Result<void> mark_all_announcements_read(const AppHandle& app) {
  auto service = app.service();
  auto token = app.state<session::Store>().current_token();
  if (!token) return {};
  auto& read = app.state<announcements::ReadState>();
  // Marks what the service lists now, not what the page last showed. A failed fetch gives no
  // items, so nothing is marked and the command still succeeds.
  read.mark_all_read(announcements::fetch(service, token, read));
  return {};
}

}  // namespace ovix::commands
