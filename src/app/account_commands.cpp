// Points, the daily check-in and the remote configuration the page shows.
#include "api/points.hpp"
#include "api/remote_config.hpp"
#include "app/commands.hpp"
#include "session/session.hpp"

namespace ovix::commands {

Result<PointsInfo> get_points(const AppHandle& app) {
  auto token = app.state<session::Store>().current_token();
  // Without a token the command ends here with a text for the user, before any request is made.
  if (!token) return fail("请先登录后再查看积分。");
  return api::points(app.service(), *token);
}

Result<CheckInResult> check_in(const AppHandle& app) {
  auto token = app.state<session::Store>().current_token();
  if (!token) return fail("请先登录后再签到。");
  return api::check_in(app.service(), *token);
}

// Needs no token and makes no request: it copies the stored record, or the defaults before the
// first store.
Result<RemoteConfig> get_remote_config(const AppHandle& app) {
  return app.state<remote_config::LastApplied>().current();
}

}  // namespace ovix::commands
