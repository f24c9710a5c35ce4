#pragma once
// The web-view application shell as the backend uses it. The Linux implementation lives in
// platform/linux/shell/; tests use a fake.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "json/value.hpp"
#include "platform/bridge.hpp"

namespace ovix::platform {

// What a site window says when the user saves a file from it.
struct SaveTexts {
  std::string chooser_title;  // the file chooser's
  std::string save_label;
  std::string cancel_label;
  std::string not_saved;  // the title and headline of the dialog that gives the system's reason
  std::string ok_label;
  // What the window's strip of saves says: "{}" is the file's name.
  std::string saving;
  std::string saved;
  std::string show_file;  // the button that shows the saved file in the file manager
  std::string close_label;
};

struct SiteWindowOptions {
  std::string label;  // "booking-site"; the windows its pages open are closed with it
  std::string title;
  std::string url;             // first page to show
  std::string allowed_origin;  // top-level navigation stays on this origin
  std::string init_script;     // runs at document start in the top frame
  int width = 1100;
  int height = 760;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  SaveTexts save;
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
  // Closes the window, and the windows its pages opened.
  virtual void close_window(const std::string& label) = 0;
  // Closes the site window `label` with the windows its pages opened, and forgets the website data
  // they shared (cookies, local and session storage, cache, HTTP credentials): the next site window
  // starts with none.
  virtual void close_site_session(const std::string& label) = 0;

  // Native message dialog; `answer` runs on another thread with true for the OK button.
  virtual void show_dialog(const MessageDialog& dialog, std::function<void(bool)> answer) = 0;

  virtual Result<void> set_start_at_login(bool enabled) = 0;
  // Ends the process after the event loop has released the single-instance lock.
  virtual void exit(int code) = 0;
  // Starts `executable` (the current one when empty) once the single-instance lock is released, then exits.
  virtual void restart(const std::filesystem::path& executable = {}) = 0;
  // Starts `program` with `args` once the single-instance lock is released, then exits with status 0.
  virtual void relaunch(const std::filesystem::path& program, std::vector<std::string> args) = 0;
};

// ---- What the application hands the shell before its event loop starts.

// One embedded file of the page.
struct Asset {
  std::string_view key;   // "/index.html"
  std::string_view mime;  // "text/html; charset=utf-8"
  std::string_view bytes;
};

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";  // an asset path
  int width = 1100;
  int height = 720;
  int min_width = 900;
  int min_height = 600;
  bool hidden_title = true;
  std::uint32_t background_rgba = 0xffffffffu;
};

// The six remembered window flags.
struct WindowStateFlags {
  bool size = true;
  bool position = true;
  bool maximized = true;
  bool visible = true;
  bool decorations = true;
  bool fullscreen = true;
};

struct ShellConfig {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string executable_name;
  WindowConfig main_window;
  // Policy sent with every HTML page; the script hashes are added to "script-src".
  std::string content_security_policy;
  std::vector<std::string> script_hashes;  // "'sha256-…'"
  std::vector<Asset> assets;
  // Shell commands ("plugin:event|listen") granted to our own page in window "main".
  std::set<std::string> granted_shell_commands;
  WindowStateFlags window_state;
  // Debug builds only: load the page from this loopback development server instead.
  std::string dev_server_url;
};

struct WindowEvent {
  enum class Kind { focused, unfocused, close_requested, destroyed };
  std::string window;  // label
  Kind kind;
};

struct ShellHandlers {
  // Runs once on the main loop after the main window exists, before the first command.
  std::function<void()> setup;
  // Every window's events, on the main loop.
  std::function<void(const WindowEvent&)> window_event;
  // The application's own commands (names without "plugin:"); answers false for an unknown
  // name without touching the reply, which the bridge then answers itself.
  std::function<bool(CommandCall&)> command;
  // A second launch handed over its arguments and working folder.
  std::function<void(std::vector<std::string> args, std::string cwd)> second_instance;
};

// A shell that owns the event loop.
class ShellApp : public Shell {
 public:
  // Takes the single-instance lock (a second launch hands over and returns 0 at once), opens the
  // main window, runs set-up and the event loop; returns the exit status.
  virtual int run() = 0;
};

// The platform's shell (GTK and WebKitGTK on Linux).
std::unique_ptr<ShellApp> create_shell(ShellConfig config, ShellHandlers handlers);

}  // namespace ovix::platform
