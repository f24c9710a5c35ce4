// The update commands: thin bodies over the process's self-update.
#include "app_update/commands.hpp"

#include "app_update/app_update.hpp"

namespace ovix::commands {

Result<std::optional<AppUpdateInfo>> app_update_check(const AppHandle& app) {
  return app_update::check_for_page(app);
}

Result<void> app_update_install(const AppHandle& app) {
  // On success the restart is under way; the page will not see the answer.
  return app_update::install(app);
}

}  // namespace ovix::commands
