// The application's small commands about itself and its machine.
#include "app/commands.hpp"
#include "app/diagnostics.hpp"
#include "app/identity.hpp"
#include "system/system.hpp"
#include "types/records_json.hpp"

namespace ovix::commands {

Answer app_info(const AppHandle& app) {
  AppInfo info{identity::kVersion, identity::kPlatform, identity::kArch, app.state().device_id};
  return to_json(info);
}

Answer native_zoom_supported(const AppHandle&) {
  auto result = system::run(system::tools().sw_vers, {"-productVersion"});
  return json::Value(zoom_supported_by(result.stdout_text));
}

Answer get_diagnostics(const AppHandle& app) {
  Diagnostics d = build_diagnostics(app);
  app.state().last_diagnostics.set(d);
  return to_json(d);
}

Answer open_user_data(const AppHandle& app) {
  if (auto dir = app.shell().app_data_dir())
    (void)system::spawn_detached(system::tools().open, {dir->string()});
  return json::Value();
}

}  // namespace ovix::commands
