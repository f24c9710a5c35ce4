// The application shell on GTK 3 and WebKitGTK 4.1: the run loop and its queue, the Shell
// facilities (paths, dialogs, start at login, exit and restart) and the automation hooks.
#include "platform/linux/shell/gtk_shell.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/linux/autostart.hpp"
#include "platform/process.hpp"
#include "platform/program.hpp"
#include "platform/text.hpp"

namespace ovix::platform {

namespace gtk {

// Runs the application on GTK's main loop. Work that touches windows is posted through run_on_main
// to a queue under a mutex, and drain runs it in order on the loop's thread. run takes the
// single-instance lock first, then prepares the environment, GTK and the windows, and stays in the
// loop until quit ends it. restart and relaunch only note what to start; run starts it after the
// loop has ended and the lock is free.
GtkShell::GtkShell(ShellConfig config, ShellHandlers handlers)
    : config_(std::move(config)),
      handlers_(std::move(handlers)),
      assets_(config_.assets, policy_with_hashes(config_.content_security_policy, config_.script_hashes)),
      bridge_(config_.granted_shell_commands, handlers_.command, *this),
      delivery_(
          bridge_, [this](std::function<void()> fn) { run_on_main(std::move(fn)); },
          [this] {
            std::lock_guard lock(queue_mu_);
            return !queue_.empty();
          }) {}

// ---- Shell

void GtkShell::emit(const std::string& event, const std::string& payload_json) {
  // Both strings are made valid UTF-8 on the caller's thread and moved into the task, which then
  // depends on nothing of the caller's.
  std::string name = text::is_valid_utf8(event) ? event : text::lossy_utf8(event);
  std::string payload = text::is_valid_utf8(payload_json) ? payload_json : text::lossy_utf8(payload_json);
  run_on_main([this, name = std::move(name), payload = std::move(payload)] { deliver(name, payload); });
}

std::optional<std::filesystem::path> absolute_folder(const char* dir) {
  // Null, "" and "data" all give nothing; "/home/u/data" passes. Callers can therefore append to
  // the result without landing in the working folder.
  if (!dir || !std::filesystem::path(dir).is_absolute()) return std::nullopt;
  return std::filesystem::path(dir);
}

std::optional<std::filesystem::path> GtkShell::app_data_dir() const {
  auto base = absolute_folder(g_get_user_data_dir());
  if (!base) return std::nullopt;
  return *base / config_.identifier;
}

std::optional<std::filesystem::path> GtkShell::resource_dir() const {
  auto exe = executable_path();
  if (exe.empty()) return std::nullopt;
  return exe.parent_path();
}

void GtkShell::run_on_main(std::function<void()> fn) {
  std::lock_guard lock(queue_mu_);
  queue_.push_back(std::move(fn));
  // Three calls before the drain make three queue entries but one idle source. The flag changes
  // only under queue_mu_, together with the queue, so no task is left without a source to run it.
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    // The default priority ranks above GLib's usual idle priority and GTK's redraws, so posted
    // work does not wait behind painting.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::drain, this, nullptr);
  }
}

void GtkShell::bring_main_to_front() {
  run_on_main([this] {
    // Looked up when the task runs, not when it is posted: the window may have gone in between.
    auto it = windows_.find("main");
    if (it == windows_.end()) return;
    GtkWindow* w = GTK_WINDOW(it->second->window);
    gtk_window_deiconify(w);
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present_with_time(w, GDK_CURRENT_TIME);
  });
}

void GtkShell::close_window(const std::string& label) {
  run_on_main([this, label] {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // The state is saved before the destroy, while the entry and its window still exist.
    if (it->second->own_page) save_state(*it->second);
    gtk_widget_destroy(it->second->window);  // a site window's own windows close with it
  });
}

void GtkShell::show_dialog(const MessageDialog& dialog, std::function<void(bool)> answer) {
  run_on_main(
      [this, dialog, answer = std::move(answer)]() mutable { show_dialog_now(dialog, std::move(answer)); });
}

Result<void> GtkShell::set_start_at_login(bool enabled) {
  auto config = absolute_folder(g_get_user_config_dir());
  if (!config) return fail("no configuration folder");
  auto exe = executable_path();
  if (exe.empty()) return fail("the executable's path is unknown");
  return set_autostart(*config / "autostart", config_.identifier, config_.product_name, exe, enabled);
}

void GtkShell::exit(int code) {
  run_on_main([this, code] { quit(code); });
}

void GtkShell::restart(const std::filesystem::path& executable) {
  run_on_main([this, executable] {
    // An empty path means this same program.
    restart_with_ = executable.empty() ? executable_path() : executable;
    // Drops the arguments an earlier relaunch may have noted.
    restart_args_.clear();
    quit(0);
  });
}

void GtkShell::relaunch(const std::filesystem::path& program, std::vector<std::string> args) {
  run_on_main([this, program, args = std::move(args)] {
    restart_with_ = program;
    restart_args_ = args;
    quit(0);
  });
}

// ---- ShellApp

int GtkShell::run() {
  auto args = program_arguments();
#if defined(OVIX_AUTOMATION)
  constexpr std::string_view kSiteCertificate = "--automation-site-certificate=";
  constexpr std::string_view kLoopReport = "--automation-loop-report=";
  // Starts at 1 to pass over the program's own name. "--automation-loop-report=/tmp/r" leaves
  // "/tmp/r".
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") automation_ = true;
    if (args[i].starts_with(kSiteCertificate)) site_certificate_ = args[i].substr(kSiteCertificate.size());
    if (args[i].starts_with(kLoopReport)) loop_report_ = args[i].substr(kLoopReport.size());
  }
#endif
  std::error_code ec;
  // With an error code, a working folder that no longer exists gives an empty path instead of an
  // exception.
  auto cwd = std::filesystem::current_path(ec);
  const char* runtime_dir = g_get_user_runtime_dir();
  // Comes before GTK and the engine start, so a second launch ends here without opening a window.
  if (!instance_.acquire(runtime_dir ? runtime_dir : "", config_.identifier, args, cwd.string()))
    return 0;  // the running instance has it now
  instance_.listen([this](std::vector<std::string> a, std::string c) {
    if (handlers_.second_instance) handlers_.second_instance(std::move(a), std::move(c));
  });

  // Workaround of this shell alone; it can go once the engine's default renderer starts as fast here.
  // Without its DMA-BUF renderer the engine paints the first frame sooner and holds less memory
  // on these machines (bench/startup/first-paint). Set before the engine starts; a value the
  // user set (0 turns the renderer back on) is kept.
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // The engine serves a remote inspector (every command of our page) to whoever on the machine
  // reaches the address these name. Only the test driver's session keeps the one the driver set.
  ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  if (!automation_) ::unsetenv("WEBKIT_INSPECTOR_SERVER");

  GError* error = nullptr;
  // Unlike gtk_init, this returns on failure instead of ending the process, which leaves room to
  // report it and release the lock.
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "internal error at %s:%d: 启动应用程序失败：%s\n", __FILE__, __LINE__,
                 error && error->message ? error->message : "cannot open the display");
    g_clear_error(&error);
    instance_.release();
    return 101;
  }
  // Set before the first window is made, because GTK 3 takes a window's default class name from
  // it.
  g_set_prgname(config_.executable_name.c_str());
  g_set_application_name(config_.product_name.c_str());

  gdk_event_handler_set(&GtkShell::on_event, this, nullptr);
  create_main_context();
  create_main_window();
  // Runs once the main window has been created but before the loop: what setup posts with
  // run_on_main waits for gtk_main.
  if (handlers_.setup) handlers_.setup();
#if defined(OVIX_AUTOMATION)
  if (!loop_report_.empty()) loop_watch_ = std::make_unique<LoopWatch>(loop_report_);
#endif
  gtk_main();
#if defined(OVIX_AUTOMATION)
  loop_watch_.reset();
#endif
  // Must follow the loop: cancel_all deletes the saves itself, and a "finished" signal arriving
  // later would delete them again.
  site_downloads_.cancel_all();

  instance_.release();
  // Started only now, so that the new instance finds the lock free.
  if (restart_with_) (void)process::spawn_detached(restart_with_->string(), restart_args_);
  return exit_code_;
}

// Every event of the display passes here before GTK handles it.
void GtkShell::on_event(GdkEvent* event, gpointer data) {
  // closing sees the request before GTK does, whose default answer is to destroy the window. The
  // event is passed on in any case, since this handler has replaced GTK's own.
  if (event->type == GDK_DELETE) static_cast<GtkShell*>(data)->closing(event->any.window);
  gtk_main_do_event(event);
}

// ---- Main loop queue: one idle source drains everything posted, in order.

gboolean GtkShell::drain(gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  std::deque<std::function<void()>> batch;
  {
    // The batch is taken under the lock and run without it, so a task may itself call run_on_main.
    // If A and B are in the batch and A posts C, the cleared flag makes C add a new source, and
    // the order is A, B, C.
    std::lock_guard lock(self->queue_mu_);
    batch.swap(self->queue_);
    self->drain_scheduled_ = false;
  }
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

void GtkShell::quit(int code) {
  // The last caller's code wins: quit(0) and then quit(3) in one batch return 3, while the loop is
  // told to quit only once. Tasks left in the batch still run.
  exit_code_ = code;
  auto it = windows_.find("main");
  if (it != windows_.end()) save_state(*it->second);
  if (!quitting_) {
    quitting_ = true;
    gtk_main_quit();
  }
}

// ---- Dialogs

// The page's alert and confirm boxes become native message dialogs.
gboolean GtkShell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  // FALSE leaves the other kinds, such as prompts, to the engine's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  // The page's message goes through "%s", so a percent sign in it is shown and not read as a
  // format.
  GtkWidget* box =
      gtk_message_dialog_new(GTK_WINDOW(e->window), GTK_DIALOG_MODAL,
                             type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), e->shell->config_.product_name.c_str());
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    gtk_dialog_add_button(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // Blocks here in a nested loop, which goes on handling events and posted tasks. Closing the box
  // gives a response other than OK, so a confirm then reports false.
  gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  return TRUE;
}

void GtkShell::show_dialog_now(const MessageDialog& d, std::function<void(bool)> answer) {
  GtkWindow* parent = nullptr;
  // Without a main window the parent stays null and the dialog stands alone.
  if (auto it = windows_.find("main"); it != windows_.end()) parent = GTK_WINDOW(it->second->window);
  // An empty cancel label makes this a notice with one button; otherwise it is a question with
  // two. It is not modal, and this call returns while it is still open.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             d.cancel_label.empty() ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", d.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  if (!d.cancel_label.empty())
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), d.ok_label.empty() ? "OK" : d.ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // On the heap because the dialog outlives this call. The signal connection owns it: its destroy
  // notify deletes it, also when the dialog goes with its parent before anyone has answered.
  auto* held = new std::function<void(bool)>(std::move(answer));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
        auto* fn = static_cast<std::function<void(bool)>*>(data);
        bool ok = response == GTK_RESPONSE_OK;
        // The answer runs on a thread of its own, so it may block without stopping the loop, but
        // must use run_on_main to reach windows. Cancel and closing the dialog both give false.
        // The function is emptied afterwards, so another response would start no second thread.
        if (*fn) std::thread([f = std::move(*fn), ok] { f(ok); }).detach();
        *fn = nullptr;
        gtk_widget_destroy(GTK_WIDGET(dlg));
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

// ---- Automation (test builds only)

#if defined(OVIX_AUTOMATION)
namespace {

// MAJOR.MINOR.PATCH of the configured version; a part that does not read stays 0.
void version_parts(std::string_view version, unsigned (&parts)[3]) {
  const char* at = version.data();
  const char* end = version.data() + version.size();
  for (unsigned& part : parts) {
    // A failed read leaves the part as it was: "2.x" gives 2, 0, 0. "1.4.2-beta" gives 1, 4, 2, as
    // reading stops at the dash.
    auto [next, ec] = std::from_chars(at, end, part);
    // The test against end comes before the dereference: in "1.4" the second part ends at the end
    // of the view, where there is no character to read.
    if (ec != std::errc() || next == end || *next != '.') break;
    at = next + 1;
  }
}

}  // namespace

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->config_.executable_name.c_str());
  unsigned version[3] = {0, 0, 0};
  // The parts start at zero because version_parts writes only those it can read.
  version_parts(self->config_.version, version);
  webkit_application_info_set_version(info, version[0], version[1], version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_view), self);
}

WebKitWebView* GtkShell::on_automation_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // The driver is given the main window's existing view, not a new one, and null if that window
  // has gone.
  auto it = self->windows_.find("main");
  return it == self->windows_.end() ? nullptr : it->second->view;
}
#endif

}  // namespace gtk

// Only builds the shell: the instance lock, GTK and the windows wait for run.
std::unique_ptr<ShellApp> create_shell(ShellConfig config, ShellHandlers handlers) {
  return std::make_unique<gtk::GtkShell>(std::move(config), std::move(handlers));
}

}  // namespace ovix::platform
