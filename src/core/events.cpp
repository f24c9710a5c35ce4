/*
 * Turns each typed event into a call of AppHandle::emit. The public functions pair a payload with
 * its event constant, and the private push overloads serialise it, so a payload of the wrong type
 * fails to compile. Nothing is queued or stored here, and no result comes back to the caller.
 */
#include "core/events.hpp"

#include <type_traits>

#include "types/records_json.hpp"

namespace ovix::events {

namespace {

// The event's own payload type only: the event alone decides what `payload` must be.
template <class Payload>
void push(const AppHandle& app, Event<Payload> event, const std::type_identity_t<Payload>& payload) {
  app.emit(event.name, json::to_value(payload));
}

// Events without a payload need their own overload, since a parameter of type void cannot exist; a
// default-made Value stands for null.
void push(const AppHandle& app, Event<void> event) {
  app.emit(event.name, json::Value());
}

}  // namespace

void push_status(const AppHandle& app, const OptimizeStatus& status) {
  push(app, kPushStatus, status);
}

void push_diagnostics(const AppHandle& app, const Diagnostics& diagnostics) {
  push(app, kPushDiagnostics, diagnostics);
}

void push_announcements(const AppHandle& app, const std::vector<AnnouncementItem>& items) {
  // The list goes out whole, so an empty one still reaches the page as an event.
  push(app, kPushAnnouncements, items);
}

void push_download(const AppHandle& app, const DownloadState& state) {
  push(app, kPushDownload, state);
}

void remote_config(const AppHandle& app, const RemoteConfig& config) {
  push(app, kRemoteConfig, config);
}

void session_ended(const AppHandle& app, const SessionEnded& record) {
  push(app, kSessionEnded, record);
}

void remote_message(const AppHandle& app, const RemoteMessage& message) {
  push(app, kRemoteMessage, message);
}

void remote_refresh(const AppHandle& app) {
  // With no payload argument, this picks the Event<void> overload.
  push(app, kRemoteRefresh);
}

void remote_update_check(const AppHandle& app) {
  push(app, kRemoteUpdateCheck);
}

void app_update_progress(const AppHandle& app, const Progress& progress) {
  push(app, kAppUpdateProgress, progress);
}

}  // namespace ovix::events
