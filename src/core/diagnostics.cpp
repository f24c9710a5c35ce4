/*
 * Gathers the optimizer's status and the result of a fresh game search into records. Both builders
 * repeat the search on each call and keep nothing between calls, so two records may differ when
 * the game is installed or removed in between.
 */
#include "core/diagnostics.hpp"

#include "api/client.hpp"
#include "platform/text.hpp"
#include "system/game.hpp"

namespace ovix {

Diagnostics build_diagnostics(const AppHandle& app) {
  AppState& state = app.state();
  // One snapshot supplies both adapter_id and real_optimization, so the two describe the same
  // moment.
  OptimizeStatus status = state.optimizer.status();
  auto game = system::find_game_path(app.game_search());
  std::string data_dir;
  if (auto dir = app.shell().app_data_dir()) data_dir = text::lossy_utf8(dir->string());
  Diagnostics d;
  d.game_installed = game.has_value();
  d.game_path = std::move(game);
  d.api_base = api::api_base(app.settings().api_base);
  d.user_data_path = std::move(data_dir);
  d.adapter_id = std::move(status.adapter_id);
  d.real_optimization = status.real_optimization;
  return d;
}

report::DeviceFacts device_facts(const AppHandle& app) {
  bool installed = system::find_game_path(app.game_search()).has_value();
  return {app.state().optimizer.status().adapter_id, installed};
}

}  // namespace ovix
