#pragma once
// The events the backend pushes to every window, each declared with the type of its payload
// (void: the payload is null). Modules push through the functions below, which take exactly that
// type, so no other file names an event; the page's side of the list is ui/src/bridge/contract.ts,
// and scripts/check-contract fails when the two disagree on a name or a payload's type.
//
// A push serialises the payload and hands it to the shell; a failed push is ignored.
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "types/records.hpp"

namespace ovix::events {

// An event's name, and in its type the payload it carries.
template <class Payload>
struct Event {
  std::string_view name;
};

inline constexpr Event<OptimizeStatus> kPushStatus{"push-status"};
inline constexpr Event<Diagnostics> kPushDiagnostics{"push-diagnostics"};
inline constexpr Event<std::vector<AnnouncementItem>> kPushAnnouncements{"push-announcements"};
inline constexpr Event<DownloadState> kPushDownload{"push-download"};
inline constexpr Event<RemoteConfig> kRemoteConfig{"remote-config"};
inline constexpr Event<SessionEnded> kSessionEnded{"session-ended"};
inline constexpr Event<RemoteMessage> kRemoteMessage{"remote-message"};
inline constexpr Event<void> kRemoteRefresh{"remote-refresh"};
inline constexpr Event<void> kRemoteUpdateCheck{"remote-update-check"};
inline constexpr Event<Progress> kAppUpdateProgress{"app-update-progress"};

inline constexpr std::string_view kNames[] = {
    kPushStatus.name,        kPushDiagnostics.name,   kPushAnnouncements.name, kPushDownload.name,
    kRemoteConfig.name,      kSessionEnded.name,      kRemoteMessage.name,     kRemoteRefresh.name,
    kRemoteUpdateCheck.name, kAppUpdateProgress.name,
};

// After each step that changes the optimizer's state, and when a remote configuration changed
// the channel kind.
void push_status(const AppHandle& app, const OptimizeStatus& status);
// On window focus, when the diagnostics differ from the last ones.
void push_diagnostics(const AppHandle& app, const Diagnostics& diagnostics);
// After each fetch of the announcements; an empty list when the fetch failed.
void push_announcements(const AppHandle& app, const std::vector<AnnouncementItem>& items);
// On every change of the installer download.
void push_download(const AppHandle& app, const DownloadState& state);
// When an applied remote configuration differs from the one stored before (or is the first).
void remote_config(const AppHandle& app, const RemoteConfig& config);
// When the service refused the current sign-in token during a sync.
void session_ended(const AppHandle& app, const SessionEnded& record);
// For a remote show-message command with a non-empty body.
void remote_message(const AppHandle& app, const RemoteMessage& message);
// For a remote refresh command.
void remote_refresh(const AppHandle& app);
// For an update nudge, and when a remote check-update command found an update.
void remote_update_check(const AppHandle& app);
// While an update installs.
void app_update_progress(const AppHandle& app, const Progress& progress);

}  // namespace ovix::events
