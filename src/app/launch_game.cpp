// The launch button: search, then launch, and one telemetry event either way.
#include "app/commands.hpp"
#include "report/report.hpp"
#include "system/game.hpp"
#include "types/records_json.hpp"

namespace ovix::commands {

Result<LaunchResult> launch_game(const AppHandle& app) {
  const system::GameSearch search = app.game_search();
  json::Value event = json::Value::object();
  if (!system::find_game_path(search)) {
    event.set("ok", false);
    event.set("reason", "not_installed");
    app.state<report::Reporter>().track_event("game_launch", std::move(event));
    // A missing game is a successful Result holding a false `ok`, not a fail(), so the page gets a
    // LaunchResult either way.
    return LaunchResult{false, system::kGameNotFound};
  }
  LaunchResult result = system::launch_game(search);
  // A failed launch is recorded with a false `ok` and no "reason", which sets it apart from a
  // missing game.
  event.set("ok", result.ok);
  app.state<report::Reporter>().track_event("game_launch", std::move(event));
  return result;
}

}  // namespace ovix::commands
