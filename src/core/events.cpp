#include "core/events.hpp"

#include "types/records_json.hpp"

namespace ovix::events {

void push_status(const AppHandle& app, const OptimizeStatus& status) {
  app.emit(kPushStatus, to_json(status));
}

void push_diagnostics(const AppHandle& app, const Diagnostics& diagnostics) {
  app.emit(kPushDiagnostics, to_json(diagnostics));
}

void push_announcements(const AppHandle& app, const std::vector<AnnouncementItem>& items) {
  app.emit(kPushAnnouncements, json::to_value(items));
}

void push_download(const AppHandle& app, const DownloadState& state) {
  app.emit(kPushDownload, to_json(state));
}

void remote_config(const AppHandle& app, const RemoteConfig& config) {
  app.emit(kRemoteConfig, to_json(config));
}

void session_ended(const AppHandle& app, const SessionEnded& record) {
  app.emit(kSessionEnded, to_json(record));
}

void remote_message(const AppHandle& app, const RemoteMessage& message) {
  app.emit(kRemoteMessage, to_json(message));
}

void remote_refresh(const AppHandle& app) {
  app.emit(kRemoteRefresh, json::Value());
}

void remote_update_check(const AppHandle& app) {
  app.emit(kRemoteUpdateCheck, json::Value());
}

void app_update_progress(const AppHandle& app, const Progress& progress) {
  app.emit(kAppUpdateProgress, to_json(progress));
}

}  // namespace ovix::events
