#pragma once
// The shell on GTK 3 and WebKitGTK 4.1, as its files share it. Each group of members lives in the
// file named beside it; what is not GTK is the portable platform's (the bridge and the page
// delivery, the page's assets, the window state, navigation, the single instance).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge.hpp"
#include "platform/linux/shell/downloads.hpp"
#include "platform/linux/shell/loop_watch.hpp"
#include "platform/navigation.hpp"
#include "platform/page_assets.hpp"
#include "platform/page_delivery.hpp"
#include "platform/shell.hpp"
#include "platform/single_instance.hpp"

namespace ovix::platform::gtk {

class GtkShell;

struct WindowEntry {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool own_page = false;  // the main window: our scheme, the bridge, events
  // A site window (the booking site's, or one its pages opened): where its pages may go, and the
  // label of the site window it belongs to, which closes with it.
  std::unique_ptr<SitePages> site;
  std::string family;
  GtkWidget* saves = nullptr;  // a site window's strip of saves, below its view
  // Remembered for the window state.
  bool maximized = false;
  bool fullscreen = false;
  int width = 0, height = 0, x = 0, y = 0;
  bool placed = false;
};

// `dir`, a folder GLib names for this user, when it is absolute: with HOME set and empty GLib
// answers relative ones, which would put the user's files wherever the program was started.
std::optional<std::filesystem::path> absolute_folder(const char* dir);

// The minimum belongs to the page: set on the web view (a site window's: on its view with its strip
// of saves), the window adds its title bar and frame to it (a minimum on the window itself would
// leave the page that much smaller).
void set_min_size(GtkWidget* content, int min_width, int min_height);

class GtkShell final : public ShellApp, private PageActions {
 public:
  GtkShell(ShellConfig config, ShellHandlers handlers);

  // ---- Shell and ShellApp (gtk_shell.cpp; open_site_window and close_site_session in site_window.cpp)

  std::string identifier() const override { return config_.identifier; }
  void emit(const std::string& event, const std::string& payload_json) override;
  std::optional<std::filesystem::path> app_data_dir() const override;
  std::optional<std::filesystem::path> resource_dir() const override;
  void run_on_main(std::function<void()> fn) override;
  void bring_main_to_front() override;
  Result<void> open_site_window(const SiteWindowOptions& options) override;
  void close_window(const std::string& label) override;
  void close_site_session(const std::string& label) override;
  void show_dialog(const MessageDialog& dialog, std::function<void(bool)> answer) override;
  Result<void> set_start_at_login(bool enabled) override;
  void exit(int code) override;
  void restart(const std::filesystem::path& executable) override;
  void relaunch(const std::filesystem::path& program, std::vector<std::string> args) override;
  int run() override;

 private:
  // ---- Run loop, dialogs, automation (gtk_shell.cpp)

  static gboolean drain(gpointer data);
  static void on_event(GdkEvent* event, gpointer data);
  void quit(int code);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);
  void show_dialog_now(const MessageDialog& d, std::function<void(bool)> answer);
#if defined(OVIX_AUTOMATION)
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data);
#endif

  // ---- Windows and window state (windows.cpp)

  void create_main_window();
  void connect_window_signals(WindowEntry& e);
  std::filesystem::path state_file() const;
  void restore_state(WindowEntry& e);
  void save_state(WindowEntry& e);
  void window_event(const WindowEntry& e, WindowEvent::Kind kind);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_view_close(WebKitWebView*, gpointer data);
  // What the granted shell commands do to a window.
  Result<void> start_dragging(const std::string& window) override;
  void set_zoom(const std::string& window, double factor) override;

  // ---- The page loader: the main web context, our scheme, the main view's navigation (page_loader.cpp)

  void create_main_context();
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  void serve(WebKitURISchemeRequest* request);
  bool is_own_page(const WindowEntry& e) const;
  static gboolean on_main_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer);

  // ---- Page calls and events (page_calls.cpp) and the page's stream (page_stream.cpp): the one
  // place that knows how a call leaves our page and how answers and events reach it. The rest of
  // the shell uses these three only.

  // Puts the shell client into `e.content` and takes the page's calls from it.
  void attach_page_calls(WindowEntry& e);
  // To every web view that shows our page.
  void deliver(const std::string& name, const std::string& payload);
  // Serves the stream of one page load (our scheme's /__bridge/stream).
  void serve_stream(WebKitURISchemeRequest* request);

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data);
#if defined(OVIX_AUTOMATION)
  // Test builds started with --automation (page_hooks.cpp): the bench's and tests' own handler.
  void attach_automation_hooks(WindowEntry& e);
  static gboolean on_automation_message(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer data);
#endif

  // ---- The booking-site window (site_window.cpp)

  void show_site_window(const SiteWindowOptions& o);
  WindowEntry& add_site_window(std::unique_ptr<WindowEntry> entry, WebKitWebView* view, int min_width,
                               int min_height);
  WebKitWebView* open_site_popup(const WindowEntry& opener, const char* uri);
  gboolean act(SiteAction action, WebKitPolicyDecision* decision, const char* uri,
               const std::optional<std::string>& origin);
  // The strip of saves of the site window whose user asked for the download (its question then
  // counts), or none.
  GtkWidget* asked_for(WebKitDownload* download);
  // The window manager's close of a window, before GTK has it.
  void closing(GdkWindow* window);
  // A site window being destroyed (no longer in windows_).
  void site_window_closed(WindowEntry& e);
  static gboolean on_site_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* on_site_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
  static void on_site_ready(WebKitWebView*, gpointer data);
  static gboolean on_site_key(GtkWidget*, GdkEventKey* event, gpointer data);
  static gboolean on_site_button(GtkWidget*, GdkEventButton* event, gpointer data);
#if defined(OVIX_AUTOMATION)
  void trust_site_certificate(const std::string& url);
#endif

  ShellConfig config_;
  ShellHandlers handlers_;
  PageAssets assets_;
  Bridge bridge_;
  PageDelivery delivery_;  // main thread only
  SingleInstance instance_;

  std::mutex queue_mu_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;

  // Main thread only.
  std::map<std::string, std::unique_ptr<WindowEntry>> windows_;
  std::vector<std::unique_ptr<WindowEntry>> retired_;
  WebKitWebContext* main_context_ = nullptr;
  WebKitWebContext* site_context_ = nullptr;
  SiteDownloads site_downloads_;
  HandOvers hand_overs_;  // one browser page for one input in the site windows
  int site_popups_ = 0;   // numbers the labels of the windows the site's pages open
  bool automation_ = false;
  std::string site_certificate_;  // test builds: --automation-site-certificate=FILE
#if defined(OVIX_AUTOMATION)
  std::string loop_report_;  // test builds: --automation-loop-report=FILE
  std::unique_ptr<LoopWatch> loop_watch_;
#endif
  bool quitting_ = false;
  int exit_code_ = 0;
  std::optional<std::filesystem::path> restart_with_;
  std::vector<std::string> restart_args_;
};

}  // namespace ovix::platform::gtk
