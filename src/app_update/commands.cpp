// The two update commands: thin bodies over the process's self-update.
#include "app_update/commands.hpp"

#include "app_update/app_update.hpp"
#include "types/records_json.hpp"

namespace ovix::commands {

Answer app_update_check(const AppHandle& app) {
  auto offer = app_update::check_for_page(app);
  if (!offer) return std::move(offer).take_error();
  if (!*offer) return json::Value();
  return to_json(**offer);
}

Answer app_update_install(const AppHandle& app) {
  auto done = app_update::install(app);
  if (!done) return std::move(done).take_error();
  return json::Value();  // the restart is under way; the page will not see this
}

}  // namespace ovix::commands
