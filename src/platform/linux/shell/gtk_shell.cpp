// The application shell on GTK 3 and WebKitGTK 4.1: the main window on our own scheme, the
// command bridge with its access check, events, the booking-site window and the facilities.
#include <gtk/gtk.h>
#include <spawn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "json/json.hpp"
#include "platform/linux/shell/autostart.hpp"
#include "platform/linux/shell/client_script.hpp"
#include "platform/linux/shell/page_assets.hpp"
#include "platform/linux/shell/single_instance.hpp"
#include "platform/linux/shell/window_state.hpp"
#include "platform/opener.hpp"
#include "platform/shell.hpp"
#include "platform/text.hpp"

extern char** environ;

namespace ovix::platform {

namespace {

using gtk::PageAssets;

constexpr const char* kScheme = "ovix";
constexpr const char* kOrigin = "ovix://localhost";

// The minimum belongs to the page: set on the web view, the window adds its title bar and frame
// to it (a minimum on the window itself would leave the page that much smaller).
void set_min_size(WebKitWebView* view, int min_width, int min_height) {
  if (min_width <= 0 && min_height <= 0) return;
  gtk_widget_set_size_request(GTK_WIDGET(view), min_width > 0 ? min_width : -1,
                              min_height > 0 ? min_height : -1);
}

std::string not_allowed(const std::string& cmd) {
  return "Command " + cmd + " not allowed by ACL";
}
std::string not_found(const std::string& cmd) {
  return "Command " + cmd + " not found";
}

std::string envelope(const Result<json::Value>& answer) {
  if (answer.ok()) return "{\"ok\":true,\"data\":" + json::write(answer.value()) + "}";
  return "{\"ok\":false,\"error\":" + json::write(json::Value(answer.error())) + "}";
}

std::filesystem::path self_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::vector<std::string> self_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  return args;
}

// "scheme://host[:port]" of an absolute http(s) URI, or nothing.
std::optional<std::string> origin_of(const char* uri) {
  if (!uri) return std::nullopt;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  std::optional<std::string> out;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host && *host) {
    std::string s = scheme;
    for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
    std::string h = host;
    for (auto& c : h) c = static_cast<char>(g_ascii_tolower(c));
    int port = g_uri_get_port(parsed);
    out = s + "://" + h;
    bool default_port = (s == "http" && port == 80) || (s == "https" && port == 443);
    if (port > 0 && !default_port) *out += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return out;
}

std::string scheme_of(const char* uri) {
  if (!uri) return {};
  char* s = g_uri_parse_scheme(uri);
  std::string out = s ? s : "";
  g_free(s);
  for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

bool is_web(const std::string& scheme) {
  return scheme == "http" || scheme == "https";
}

// Links that target a new window go to the system's default handler, for these schemes only.
void open_externally(const char* uri, bool web_only) {
  std::string scheme = scheme_of(uri);
  if (!(is_web(scheme) || (!web_only && (scheme == "mailto" || scheme == "tel")))) return;
  (void)opener::open(uri);
}

class GtkShell;

struct WindowEntry {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool own_page = false;       // the main window: our scheme, the bridge, events
  std::string allowed_origin;  // the site window: top-level pages stay here
  // Remembered for the window state.
  bool maximized = false;
  bool fullscreen = false;
  int width = 0, height = 0, x = 0, y = 0;
  bool placed = false;
};

class GtkShell final : public ShellApp {
 public:
  GtkShell(ShellConfig config, ShellHandlers handlers)
      : config_(std::move(config)),
        handlers_(std::move(handlers)),
        assets_(config_.assets,
                gtk::policy_with_hashes(config_.content_security_policy, config_.script_hashes)) {}

  // ---- Shell

  std::string identifier() const override { return config_.identifier; }

  void emit(const std::string& event, const std::string& payload_json) override {
    std::string name = text::is_valid_utf8(event) ? event : text::lossy_utf8(event);
    std::string payload = text::is_valid_utf8(payload_json) ? payload_json : text::lossy_utf8(payload_json);
    run_on_main([this, name = std::move(name), payload = std::move(payload)] { deliver(name, payload); });
  }

  std::optional<std::filesystem::path> app_data_dir() const override {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return std::nullopt;
    return std::filesystem::path(base) / config_.identifier;
  }

  std::optional<std::filesystem::path> resource_dir() const override {
    auto exe = self_executable();
    if (exe.empty()) return std::nullopt;
    return exe.parent_path();
  }

  void run_on_main(std::function<void()> fn) override {
    std::lock_guard lock(queue_mu_);
    queue_.push_back(std::move(fn));
    if (!drain_scheduled_) {
      drain_scheduled_ = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::drain, this, nullptr);
    }
  }

  void bring_main_to_front() override {
    run_on_main([this] {
      auto it = windows_.find("main");
      if (it == windows_.end()) return;
      GtkWindow* w = GTK_WINDOW(it->second->window);
      gtk_window_deiconify(w);
      gtk_widget_show(GTK_WIDGET(w));
      gtk_window_present_with_time(w, GDK_CURRENT_TIME);
    });
  }

  Result<void> open_site_window(const SiteWindowOptions& options) override {
    if (options.label.empty() || options.label == "main") return fail("invalid window label");
    std::string scheme = scheme_of(options.url.c_str());
    auto origin = origin_of(options.url.c_str());
    if (!is_web(scheme) || !origin) return fail("invalid url: " + options.url);
    auto allowed = options.allowed_origin.empty() ? origin : origin_of(options.allowed_origin.c_str());
    if (!allowed || *allowed != *origin) return fail("the page is not on the allowed origin");
    if (!text::is_valid_utf8(options.init_script) || !text::is_valid_utf8(options.title))
      return fail("invalid window options");
    SiteWindowOptions copy = options;
    copy.allowed_origin = *allowed;
    run_on_main([this, copy = std::move(copy)] { show_site_window(copy); });
    return {};
  }

  void close_window(const std::string& label) override {
    run_on_main([this, label] {
      auto it = windows_.find(label);
      if (it != windows_.end()) {
        if (it->second->own_page) save_state(*it->second);
        gtk_widget_destroy(it->second->window);
      }
    });
  }

  void show_dialog(const MessageDialog& dialog, std::function<void(bool)> answer) override {
    run_on_main(
        [this, dialog, answer = std::move(answer)]() mutable { show_dialog_now(dialog, std::move(answer)); });
  }

  Result<void> set_start_at_login(bool enabled) override {
    const char* config = g_get_user_config_dir();
    if (!config) return fail("no configuration folder");
    auto exe = self_executable();
    if (exe.empty()) return fail("the executable's path is unknown");
    return gtk::set_autostart(std::filesystem::path(config) / "autostart", config_.identifier,
                              config_.product_name, exe, enabled);
  }

  void exit(int code) override {
    run_on_main([this, code] { quit(code); });
  }

  void restart(const std::filesystem::path& executable) override {
    run_on_main([this, executable] {
      restart_with_ = executable.empty() ? self_executable() : executable;
      restart_args_.clear();
      quit(0);
    });
  }

  void relaunch(const std::filesystem::path& program, std::vector<std::string> args) override {
    run_on_main([this, program, args = std::move(args)] {
      restart_with_ = program;
      restart_args_ = args;
      quit(0);
    });
  }

  // ---- ShellApp

  int run() override {
    auto args = self_arguments();
#if defined(OVIX_AUTOMATION)
    constexpr std::string_view kSiteCertificate = "--automation-site-certificate=";
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--automation") automation_ = true;
      if (args[i].starts_with(kSiteCertificate)) site_certificate_ = args[i].substr(kSiteCertificate.size());
    }
#endif
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    const char* runtime_dir = g_get_user_runtime_dir();
    if (!instance_.acquire(runtime_dir ? runtime_dir : g_get_tmp_dir(), config_.identifier, args,
                           cwd.string()))
      return 0;  // the running instance has it now
    instance_.listen([this](std::vector<std::string> a, std::string c) {
      if (handlers_.second_instance) handlers_.second_instance(std::move(a), std::move(c));
    });

    // Without its DMA-BUF renderer the engine paints the first frame sooner and holds less memory
    // on these machines (bench/startup/first-paint). Set before the engine starts; a value the
    // user set (0 turns the renderer back on) is kept.
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
      std::fprintf(stderr, "internal error at %s:%d: 启动应用程序失败：%s\n", __FILE__, __LINE__,
                   error && error->message ? error->message : "cannot open the display");
      g_clear_error(&error);
      instance_.release();
      return 101;
    }
    g_set_prgname(config_.executable_name.c_str());
    g_set_application_name(config_.product_name.c_str());

    create_main_context();
    create_main_window();
    if (handlers_.setup) handlers_.setup();
    gtk_main();

    instance_.release();
    if (restart_with_) spawn_detached(*restart_with_, restart_args_);
    return exit_code_;
  }

 private:
  // ---- Main loop queue: one idle source drains everything posted, in order.

  static gboolean drain(gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->queue_mu_);
      batch.swap(self->queue_);
      self->drain_scheduled_ = false;
    }
    for (auto& fn : batch) fn();
    return G_SOURCE_REMOVE;
  }

  void quit(int code) {
    exit_code_ = code;
    auto it = windows_.find("main");
    if (it != windows_.end()) save_state(*it->second);
    if (!quitting_) {
      quitting_ = true;
      gtk_main_quit();
    }
  }

  static void spawn_detached(const std::filesystem::path& exe, std::vector<std::string> args) {
    std::string path = exe.string();
    std::vector<char*> argv{path.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    (void)posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  }

  // ---- The main window

  std::filesystem::path state_file() const {
    return std::filesystem::path(g_get_user_config_dir()) / config_.identifier / "window-state.json";
  }

  void create_main_context() {
    auto data = app_data_dir().value_or(std::filesystem::path(g_get_tmp_dir()) / config_.identifier);
    auto cache = std::filesystem::path(g_get_user_cache_dir()) / config_.identifier;
    // Persistent website data, so the page's local storage survives restarts.
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", (data / "webview").c_str(),
                                        "base-cache-directory", (cache / "webview").c_str(), nullptr);
    main_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(main_context_, kScheme, &GtkShell::on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(main_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
#if defined(OVIX_AUTOMATION)
    if (automation_) {
      webkit_web_context_set_automation_allowed(main_context_, TRUE);
      g_signal_connect(main_context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started),
                       this);
    }
#endif
  }

  void create_main_window() {
    const WindowConfig& wc = config_.main_window;
    auto entry = std::make_unique<WindowEntry>();
    entry->shell = this;
    entry->label = wc.label;
    entry->own_page = true;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    entry->window = window;
    gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
    if (wc.hidden_title) {
      // The closest GTK offers to a transparent title bar: a header bar without a title,
      // keeping the window buttons.
      GtkWidget* header = gtk_header_bar_new();
      gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
      gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), gtk_label_new(nullptr));
      gtk_window_set_titlebar(GTK_WINDOW(window), header);
    }

    entry->content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(gtk::kClientScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(entry->content, script);
    webkit_user_script_unref(script);
    g_signal_connect(entry->content, "script-message-with-reply-received::ovix",
                     G_CALLBACK(&GtkShell::on_script_message), entry.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(entry->content, "ovix", nullptr);

    entry->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", main_context_, "user-content-manager",
                     entry->content, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(entry->content);
    set_min_size(entry->view, wc.min_width, wc.min_height);
    set_background(entry->view, wc.background_rgba);
    g_signal_connect(entry->view, "decide-policy", G_CALLBACK(&GtkShell::on_main_policy), entry.get());
    g_signal_connect(entry->view, "create", G_CALLBACK(&GtkShell::on_create), entry.get());
    // Under automation the driver answers the page's dialogs itself.
    if (!automation_)
      g_signal_connect(entry->view, "script-dialog", G_CALLBACK(&GtkShell::on_script_dialog), entry.get());
    if (automation_)
      g_signal_connect(entry->view, "close", G_CALLBACK(&GtkShell::on_view_close), entry.get());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));

    connect_window_signals(*entry);
    restore_state(*entry);

    std::string url =
        config_.dev_server_url.empty() ? std::string(kOrigin) + "/" + wc.url : config_.dev_server_url;
    webkit_web_view_load_uri(entry->view, url.c_str());
    gtk_widget_show_all(window);
    windows_[entry->label] = std::move(entry);
  }

  static void set_background(WebKitWebView* view, std::uint32_t rgba) {
    GdkRGBA color{((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0,
                  (rgba & 0xff) / 255.0};
    webkit_web_view_set_background_color(view, &color);
  }

  void connect_window_signals(WindowEntry& e) {
    g_signal_connect(e.window, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), &e);
    g_signal_connect(e.window, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), &e);
    g_signal_connect(e.window, "delete-event", G_CALLBACK(&GtkShell::on_delete), &e);
    g_signal_connect(e.window, "destroy", G_CALLBACK(&GtkShell::on_destroy), &e);
    g_signal_connect(e.window, "window-state-event", G_CALLBACK(&GtkShell::on_window_state), &e);
    g_signal_connect(e.window, "configure-event", G_CALLBACK(&GtkShell::on_configure), &e);
  }

  // ---- Window state

  void restore_state(WindowEntry& e) {
    const auto& flags = config_.window_state;
    auto s =
        gtk::load_window_state(state_file(), config_.main_window.min_width, config_.main_window.min_height);
    if (!s) return;
    GtkWindow* w = GTK_WINDOW(e.window);
    if (flags.size) gtk_window_set_default_size(w, s->width, s->height);
    if (flags.position && s->x && s->y) gtk_window_move(w, *s->x, *s->y);
    if (flags.decorations) gtk_window_set_decorated(w, s->decorated);
    if (flags.maximized && s->maximized) gtk_window_maximize(w);
    if (flags.fullscreen && s->fullscreen) gtk_window_fullscreen(w);
    // A stored "hidden" is not restored: a main window that never shows would leave no way back.
  }

  void save_state(WindowEntry& e) {
    if (!e.own_page) return;
    if (!e.maximized && !e.fullscreen) {
      // The current normal geometry; while maximized the last normal one seen is kept.
      gtk_window_get_size(GTK_WINDOW(e.window), &e.width, &e.height);
      gtk_window_get_position(GTK_WINDOW(e.window), &e.x, &e.y);
      e.placed = true;
    }
    if (e.width <= 0 || e.height <= 0) return;
    gtk::WindowState s;
    s.width = e.width;
    s.height = e.height;
    if (e.placed) {
      s.x = e.x;
      s.y = e.y;
    }
    s.maximized = e.maximized;
    s.fullscreen = e.fullscreen;
    s.visible = gtk_widget_get_visible(e.window);
    s.decorated = gtk_window_get_decorated(GTK_WINDOW(e.window));
    gtk::save_window_state(state_file(), s);
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* e = static_cast<WindowEntry*>(data);
    // Remember the normal size and place, not those of a maximized or full-screen window.
    if (!e->maximized && !e->fullscreen) {
      gtk_window_get_size(GTK_WINDOW(widget), &e->width, &e->height);
      gtk_window_get_position(GTK_WINDOW(widget), &e->x, &e->y);
      e->placed = true;
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* e = static_cast<WindowEntry*>(data);
    e->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    e->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    return FALSE;
  }

  // ---- Window events

  void window_event(const WindowEntry& e, WindowEvent::Kind kind) {
    if (handlers_.window_event) handlers_.window_event(WindowEvent{e.label, kind});
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* e = static_cast<WindowEntry*>(data);
    e->shell->window_event(*e, WindowEvent::Kind::focused);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* e = static_cast<WindowEntry*>(data);
    e->shell->window_event(*e, WindowEvent::Kind::unfocused);
    return FALSE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* e = static_cast<WindowEntry*>(data);
    e->shell->window_event(*e, WindowEvent::Kind::close_requested);
    e->shell->save_state(*e);
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* e = static_cast<WindowEntry*>(data);
    GtkShell* self = e->shell;
    std::string label = e->label;
    self->window_event(*e, WindowEvent::Kind::destroyed);
    auto node = self->windows_.extract(label);  // keeps the entry alive until this handler returns
    if (self->windows_.empty() && !self->quitting_) {
      self->quitting_ = true;
      gtk_main_quit();
    }
    // Signals connected with the entry as data must not outlive it.
    if (node) {
      g_signal_handlers_disconnect_by_data(node.mapped()->window, node.mapped().get());
      if (node.mapped()->view) g_signal_handlers_disconnect_by_data(node.mapped()->view, node.mapped().get());
      if (node.mapped()->content)
        g_signal_handlers_disconnect_by_data(node.mapped()->content, node.mapped().get());
      self->retired_.push_back(std::move(node.mapped()));
    }
  }

  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* e = static_cast<WindowEntry*>(data);
    e->shell->save_state(*e);
    gtk_widget_destroy(e->window);
  }

  // ---- Our scheme

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkShell*>(data)->serve(request);
  }

  void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr) : nullptr;
    const Asset* asset = nullptr;
    if (parsed) {
      const char* host = g_uri_get_host(parsed);
      if (host && std::strcmp(host, "localhost") == 0) {
        // The path is percent-decoded; a path that does not decode falls back to the page.
        char* decoded = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
        asset = assets_.resolve(decoded ? decoded : "/");
        g_free(decoded);
      }
      g_uri_unref(parsed);
    }
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(
        asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    std::string mime(asset->mime);
    std::string type = mime.substr(0, mime.find(';'));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    if (PageAssets::is_html(*asset))
      soup_message_headers_append(headers, "Content-Security-Policy", assets_.policy().c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  bool is_own_page(const WindowEntry& e) const {
    if (!e.own_page || !e.view) return false;
    const char* uri = webkit_web_view_get_uri(e.view);
    if (!uri) return false;
    std::string_view u(uri);
    if (u.starts_with(std::string(kOrigin) + "/")) return true;
    return !config_.dev_server_url.empty() && u.starts_with(config_.dev_server_url);
  }

  // ---- Navigation

  static gboolean on_main_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* e = static_cast<WindowEntry*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      open_externally(uri, false);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    std::string_view u(uri ? uri : "");
    const std::string& dev = e->shell->config_.dev_server_url;
    if (u.starts_with(std::string(kOrigin) + "/") || u == kOrigin || (!dev.empty() && u.starts_with(dev))) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // The main view never leaves our scheme; web links go to the default browser.
    if (webkit_navigation_action_is_user_gesture(action)) open_externally(uri, true);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    open_externally(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), false);
    return nullptr;
  }

  // ---- The bridge

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*,
                                    gpointer data) {
    auto* e = static_cast<WindowEntry*>(data);
    e->shell->handle_message(*e, value);
    return TRUE;
  }

  void handle_message(WindowEntry& e, JSCValue* value) {
    char* text = jsc_value_to_json(value, 0);
    auto message = text ? json::parse(text) : Result<json::Value>(fail("not JSON"));
    g_free(text);

    // Answers go back as a call into the page, as events do, and never through the message's own
    // reply (left to the engine's automatic one): the engine's reply path breaks its heap on large
    // values, and the JavaScript context behind the message is retired while the page is quiet.
    const json::Value* id = message ? message->find("id") : nullptr;
    if (!id || !id->is_number()) return;  // nothing to answer to
    Reply reply([this, label = e.label, id = id->as_double()](Result<json::Value> answer) {
      run_on_main([this, label, id, text = envelope(answer)] { answer_call(label, id, text); });
    });

    const json::Value* cmd = message ? message->find("cmd") : nullptr;
    if (!cmd || !cmd->is_string()) {
      reply(fail("invalid command call"));
      return;
    }
    CommandCall call;
    call.name = cmd->as_string();
    call.window = e.label;
    call.reply = reply;
    if (const json::Value* args = message->find("args"); args && !args->is_null()) call.args = *args;

    // The access check: our own page in window "main" only.
    const bool local = is_own_page(e);
    const bool trusted = local && e.label == "main";
    if (call.name.starts_with("plugin:")) {
      if (!trusted || !config_.granted_shell_commands.count(call.name)) {
        reply(fail(not_allowed(call.name)));
        return;
      }
      reply(shell_command(e, call));
      return;
    }
    if (!trusted) {
      reply(fail(not_allowed(call.name)));
      return;
    }
    if (!handlers_.command || !handlers_.command(call)) reply(fail(not_found(call.name)));
  }

  // Only to the window that called, and only while it still shows our page.
  void answer_call(const std::string& label, double id, const std::string& text) {
    auto it = windows_.find(label);
    if (it == windows_.end() || !is_own_page(*it->second)) return;
    call_in_page(it->second->view, gtk::kAnswerBody, "id", g_variant_new_double(id), "text",
                 g_variant_new_string(text.c_str()));
  }

  // Runs `body` in the page with two named arguments; nothing comes back.
  static void call_in_page(WebKitWebView* view, const char* body, const char* k1, GVariant* v1, const char* k2,
                           GVariant* v2) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", k1, v1);
    g_variant_builder_add(&b, "{sv}", k2, v2);
    webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_builder_end(&b), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  }

  // The granted shell commands.
  Result<json::Value> shell_command(WindowEntry& e, const CommandCall& call) {
    const std::string& n = call.name;
    auto bad = [&](const char* key, std::string reason) -> Result<json::Value> {
      std::string short_name = n.substr(n.find('|') + 1);
      return fail("invalid args `" + std::string(key) + "` for command `" + short_name + "`: " + reason);
    };
    auto missing = [&](const char* key) {
      std::string short_name = n.substr(n.find('|') + 1);
      return bad(key, "command " + short_name + " missing required key " + key);
    };
    if (n == "plugin:event|listen") {
      const json::Value* ev = call.args.find("event");
      if (!ev) return missing("event");
      if (!ev->is_string()) return bad("event", "invalid type: " + json::write(*ev) + ", expected a string");
      return json::Value(static_cast<std::int64_t>(next_listener_++));
    }
    if (n == "plugin:event|unlisten") {
      if (!call.args.find("event")) return missing("event");
      if (!call.args.find("id")) return missing("id");
      return json::Value();
    }
    if (n == "plugin:window|start_dragging") {
      GdkDisplay* display = gtk_widget_get_display(e.window);
      GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return fail("no pointer");
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(GTK_WINDOW(e.window), 1, x, y, GDK_CURRENT_TIME);
      return json::Value();
    }
    if (n == "plugin:webview|set_webview_zoom") {
      const json::Value* v = call.args.find("value");
      if (!v) return missing("value");
      if (!v->is_number()) return bad("value", "invalid type: " + json::write(*v) + ", expected f64");
      double zoom = v->as_double();
      if (!(zoom > 0.0 && zoom <= 10.0)) return bad("value", "invalid value: zoom factor out of range");
      webkit_web_view_set_zoom_level(e.view, zoom);
      return json::Value();
    }
    return fail(not_found(n));
  }

  void deliver(const std::string& name, const std::string& payload) {
    for (auto& [label, e] : windows_) {
      if (!is_own_page(*e)) continue;  // remote pages never see our events
      call_in_page(e->view, gtk::kDispatchBody, "name", g_variant_new_string(name.c_str()), "payload",
                   g_variant_new_string(payload.c_str()));
    }
  }

  // ---- Dialogs

  // The page's alert and confirm boxes become native message dialogs.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* e = static_cast<WindowEntry*>(data);
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(e->window), GTK_DIALOG_MODAL,
                               type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), e->shell->config_.product_name.c_str());
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
      gtk_dialog_add_button(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    return TRUE;
  }

  void show_dialog_now(const MessageDialog& d, std::function<void(bool)> answer) {
    GtkWindow* parent = nullptr;
    if (auto it = windows_.find("main"); it != windows_.end()) parent = GTK_WINDOW(it->second->window);
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                               d.cancel_label.empty() ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", d.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
    if (!d.cancel_label.empty())
      gtk_dialog_add_button(GTK_DIALOG(dialog), d.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.ok_label.empty() ? "OK" : d.ok_label.c_str(),
                          GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    auto* held = new std::function<void(bool)>(std::move(answer));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
          auto* fn = static_cast<std::function<void(bool)>*>(data);
          bool ok = response == GTK_RESPONSE_OK;
          if (*fn) std::thread([f = std::move(*fn), ok] { f(ok); }).detach();
          *fn = nullptr;
          gtk_widget_destroy(GTK_WIDGET(dlg));
        }),
        held, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
  }

  // ---- The booking-site window: remote pages, no bridge, no events, its own throw-away data.

  void show_site_window(const SiteWindowOptions& o) {
    if (auto it = windows_.find(o.label); it != windows_.end()) {
      it->second->allowed_origin = o.allowed_origin;
      webkit_web_view_load_uri(it->second->view, o.url.c_str());
      gtk_window_present_with_time(GTK_WINDOW(it->second->window), GDK_CURRENT_TIME);
      return;
    }
    if (!site_context_) {
      WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
      site_context_ = webkit_web_context_new_with_website_data_manager(manager);
      g_object_unref(manager);
    }
#if defined(OVIX_AUTOMATION)
    if (automation_ && !site_certificate_.empty()) trust_site_certificate(o.url);
#endif
    auto entry = std::make_unique<WindowEntry>();
    entry->shell = this;
    entry->label = o.label;
    entry->allowed_origin = o.allowed_origin;
    entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(entry->window), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(entry->window), o.width, o.height);

    entry->content = webkit_user_content_manager_new();  // deliberately without a message handler
    if (!o.init_script.empty()) {
      WebKitUserScript* script =
          webkit_user_script_new(o.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(entry->content, script);
      webkit_user_script_unref(script);
    }
    entry->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", site_context_,
                                               "user-content-manager", entry->content, nullptr));
    g_object_unref(entry->content);
    set_min_size(entry->view, o.min_width, o.min_height);
    g_signal_connect(entry->view, "decide-policy", G_CALLBACK(&GtkShell::on_site_policy), entry.get());
    g_signal_connect(entry->view, "create", G_CALLBACK(&GtkShell::on_site_create), entry.get());
    gtk_container_add(GTK_CONTAINER(entry->window), GTK_WIDGET(entry->view));
    connect_window_signals(*entry);
    webkit_web_view_load_uri(entry->view, o.url.c_str());
    gtk_widget_show_all(entry->window);
    windows_[entry->label] = std::move(entry);
  }

  static gboolean on_site_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* e = static_cast<WindowEntry*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      open_externally(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), true);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // Navigation decisions cannot tell frames apart; the main resource of the top frame can.
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
      auto origin = origin_of(uri);
      if (origin && *origin == e->allowed_origin) return FALSE;
      open_externally(uri, true);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Top-level navigation actions to a page that is not web content at all are refused.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string scheme = scheme_of(uri);
    if (is_web(scheme) || scheme == "about" || scheme == "data" || scheme == "blob") return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* on_site_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    open_externally(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), true);
    return nullptr;
  }

  // ---- Automation (test builds only)

#if defined(OVIX_AUTOMATION)
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config_.executable_name.c_str());
    webkit_application_info_set_version(info, 2, 0, 2);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_view), self);
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    auto it = self->windows_.find("main");
    return it == self->windows_.end() ? nullptr : it->second->view;
  }

  // Test runs serve the booking site from 127.0.0.1 with a certificate of their own CA, which the
  // web view's trust store does not know: accept exactly that certificate for the site's host.
  void trust_site_certificate(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return;
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(site_certificate_.c_str(), &error);
    if (cert && g_uri_get_host(uri)) {
      webkit_web_context_allow_tls_certificate_for_host(site_context_, cert, g_uri_get_host(uri));
    } else {
      std::fprintf(stderr, "site certificate not loaded: %s\n", error ? error->message : "no host");
    }
    if (error) g_error_free(error);
    if (cert) g_object_unref(cert);
    g_uri_unref(uri);
  }
#endif

  ShellConfig config_;
  ShellHandlers handlers_;
  PageAssets assets_;
  gtk::SingleInstance instance_;

  std::mutex queue_mu_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;

  // Main thread only.
  std::map<std::string, std::unique_ptr<WindowEntry>> windows_;
  std::vector<std::unique_ptr<WindowEntry>> retired_;
  WebKitWebContext* main_context_ = nullptr;
  WebKitWebContext* site_context_ = nullptr;
  std::uint64_t next_listener_ = 1;
  bool automation_ = false;
  std::string site_certificate_;  // test builds: --automation-site-certificate=FILE
  bool quitting_ = false;
  int exit_code_ = 0;
  std::optional<std::filesystem::path> restart_with_;
  std::vector<std::string> restart_args_;
};

}  // namespace

std::unique_ptr<ShellApp> create_shell(ShellConfig config, ShellHandlers handlers) {
  return std::make_unique<GtkShell>(std::move(config), std::move(handlers));
}

}  // namespace ovix::platform
