// Points, the daily check-in and the remote configuration the page shows.
#include "api/points.hpp"
#include "api/remote_config.hpp"
#include "app/commands.hpp"
#include "session/session.hpp"
#include "types/records_json.hpp"

namespace ovix::commands {

Answer get_points(const AppHandle& app) {
  auto token = app.state<session::Store>().current_token();
  if (!token) return fail("请先登录后再查看积分。");
  auto points = api::points(app.service(), *token);
  if (!points) return std::move(points).take_error();
  return to_json(*points);
}

Answer check_in(const AppHandle& app) {
  auto token = app.state<session::Store>().current_token();
  if (!token) return fail("请先登录后再签到。");
  auto result = api::check_in(app.service(), *token);
  if (!result) return std::move(result).take_error();
  return to_json(*result);
}

Answer get_remote_config(const AppHandle& app) {
  return to_json(app.state<remote_config::LastApplied>().current());
}

}  // namespace ovix::commands
