#pragma once
// The web-view application shell as the backend uses it. The Linux implementation lives in
// platform/linux/shell/; tests use a fake.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "types/result.hpp"

namespace ovix::platform {

struct SiteWindowOptions {
  std::string label;            // "booking-site"
  std::string title;
  std::string url;              // first page to show
  std::string allowed_origin;   // top-level navigation stays on this origin
  std::string init_script;      // runs at document start in the top frame
  int width = 1100;
  int height = 760;
};

struct MessageDialog {
  std::string title;
  std::string message;
  std::string ok_label;
  std::string cancel_label;  // empty: a single-button message
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Application identifier (reverse-domain), also the credential-store service name.
  virtual std::string identifier() const = 0;
  // Hands an event to every web view showing our own page, in order, on the main loop.
  // `payload_json` is compact JSON text. Never fails the caller.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  virtual std::optional<std::filesystem::path> app_data_dir() const = 0;
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  // Runs `fn` on the main loop.
  virtual void run_on_main(std::function<void()> fn) = 0;

  // The window labelled "main": leave the minimised state, show, take the focus.
  virtual void bring_main_to_front() = 0;
  // Opens, or navigates and focuses, a remote-site window.
  virtual Result<void> open_site_window(const SiteWindowOptions& options) = 0;
  virtual void close_window(const std::string& label) = 0;

  // Native message dialog; `answer` runs on another thread with true for the OK button.
  virtual void show_dialog(const MessageDialog& dialog, std::function<void(bool)> answer) = 0;

  virtual Result<void> set_start_at_login(bool enabled) = 0;
  // Ends the process after the event loop has released the single-instance lock.
  virtual void exit(int code) = 0;
  // Starts `executable` (the current one when empty) once the single-instance lock is released, then exits.
  virtual void restart(const std::filesystem::path& executable = {}) = 0;
};

}  // namespace ovix::platform
