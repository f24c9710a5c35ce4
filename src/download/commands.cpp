// The download commands: thin bodies over the download record.
#include "download/commands.hpp"

#include "download/download.hpp"
#include "platform/runtime.hpp"

namespace ovix::commands {

Result<DownloadState> get_download(const AppHandle& app) {
  return app.state<download::Downloads>().state();
}

// The spawned task keeps its own copy of the handle, and success here means only that the transfer
// was handed over; how it goes is told by the record.
Result<void> start_download(const AppHandle& app) {
  runtime::spawn([app] { download::start(app); });
  return {};
}

// Answers success even when nothing is downloading, since pause() then leaves the record alone.
Result<void> pause_download(const AppHandle& app) {
  app.state<download::Downloads>().pause();
  return {};
}

Result<void> cancel_download(const AppHandle& app) {
  app.state<download::Downloads>().cancel(app);
  return {};
}

Result<void> reveal_download(const AppHandle& app) {
  download::reveal(app);
  return {};
}

Result<void> open_download(const AppHandle& app) {
  download::open(app);
  return {};
}

}  // namespace ovix::commands
