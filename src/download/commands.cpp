// The download commands: thin bodies over the download record.
#include "download/commands.hpp"

#include "download/download.hpp"
#include "platform/runtime.hpp"
#include "types/records_json.hpp"

namespace ovix::commands {

Answer get_download(const AppHandle& app) {
  return to_json(app.state<download::Downloads>().state());
}

Answer start_download(const AppHandle& app) {
  runtime::spawn([app] { download::start(app); });
  return json::Value();
}

Answer pause_download(const AppHandle& app) {
  app.state<download::Downloads>().pause();
  return json::Value();
}

Answer cancel_download(const AppHandle& app) {
  app.state<download::Downloads>().cancel(app);
  return json::Value();
}

Answer reveal_download(const AppHandle& app) {
  download::reveal(app);
  return json::Value();
}

Answer open_download(const AppHandle& app) {
  download::open(app);
  return json::Value();
}

}  // namespace ovix::commands
