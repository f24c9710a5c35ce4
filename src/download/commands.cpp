// The download commands: thin bodies over the download record.
#include "download/commands.hpp"

#include "download/download.hpp"
#include "platform/runtime.hpp"
#include "types/records_json.hpp"

namespace ovix::commands {

Answer get_download(const AppHandle&) {
  return to_json(download::get_state());
}

Answer start_download(const AppHandle& app) {
  runtime::spawn([app] { download::start(app); });
  return json::Value();
}

Answer pause_download(const AppHandle&) {
  download::pause();
  return json::Value();
}

Answer cancel_download(const AppHandle& app) {
  download::cancel(app);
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
