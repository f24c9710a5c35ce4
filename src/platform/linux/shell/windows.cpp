// The main window, every window's signals and events, the remembered window state, and what the
// granted shell commands do to a window (drag, zoom).
#include <string>

#include "platform/fs.hpp"
#include "platform/linux/shell/gtk_shell.hpp"
#include "platform/window_state.hpp"

namespace ovix::platform::gtk {

namespace {

// The colour is packed with red in the top byte and alpha in the lowest; each byte over 255 gives
// GDK its 0.0 to 1.0 range. 0xff8000ff becomes red 1.0, green about 0.502, blue 0.0, alpha 1.0.
void set_background(WebKitWebView* view, std::uint32_t rgba) {
  GdkRGBA color{((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0,
                (rgba & 0xff) / 255.0};
  webkit_web_view_set_background_color(view, &color);
}

}  // namespace

// The request sits on the content, so the window cannot shrink below it. A side of zero or less
// passes -1, which leaves that side to GTK: 800 and 0 ask for 800 by -1.
void set_min_size(GtkWidget* content, int min_width, int min_height) {
  if (min_width <= 0 && min_height <= 0) return;
  gtk_widget_set_size_request(content, min_width > 0 ? min_width : -1, min_height > 0 ? min_height : -1);
}

// ---- The main window

void GtkShell::create_main_window() {
  const WindowConfig& wc = config_.main_window;
  auto entry = std::make_unique<WindowEntry>();
  entry->shell = this;
  entry->label = wc.label;
  // save_state() writes only for an entry with this set.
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
  attach_page_calls(*entry);

  // The context, content manager and automation flag are construct-only properties, so they have
  // to be given here and cannot be set on a finished view.
  entry->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", main_context_, "user-content-manager", entry->content,
                   "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  // The view holds its own reference to the manager; entry->content stays behind as a plain
  // pointer that owns nothing.
  g_object_unref(entry->content);
  set_min_size(GTK_WIDGET(entry->view), wc.min_width, wc.min_height);
  set_background(entry->view, wc.background_rgba);
  // Handlers get the raw entry address. It stays the same when the unique_ptr moves into windows_
  // below, because only the ownership moves.
  g_signal_connect(entry->view, "decide-policy", G_CALLBACK(&GtkShell::on_main_policy), entry.get());
  g_signal_connect(entry->view, "create", G_CALLBACK(&GtkShell::on_create), entry.get());
  // Under automation the driver answers the page's dialogs itself.
  if (!automation_)
    g_signal_connect(entry->view, "script-dialog", G_CALLBACK(&GtkShell::on_script_dialog), entry.get());
  if (automation_) g_signal_connect(entry->view, "close", G_CALLBACK(&GtkShell::on_view_close), entry.get());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));

  connect_window_signals(*entry);
  // Has to come before the window is shown: a default size has no effect on a window that has
  // already been on screen.
  restore_state(*entry);

  // A development server's URL is loaded as it stands, and wc.url is then ignored.
  std::string url =
      config_.dev_server_url.empty() ? std::string(kPageOrigin) + "/" + wc.url : config_.dev_server_url;
  webkit_web_view_load_uri(entry->view, url.c_str());
  gtk_widget_show_all(window);
  windows_[entry->label] = std::move(entry);
}

// The entry itself is the data of each handler, so it must stay at its address until on_destroy()
// disconnects them.
void GtkShell::connect_window_signals(WindowEntry& e) {
  g_signal_connect(e.window, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), &e);
  g_signal_connect(e.window, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), &e);
  g_signal_connect(e.window, "delete-event", G_CALLBACK(&GtkShell::on_delete), &e);
  g_signal_connect(e.window, "destroy", G_CALLBACK(&GtkShell::on_destroy), &e);
  g_signal_connect(e.window, "window-state-event", G_CALLBACK(&GtkShell::on_window_state), &e);
  g_signal_connect(e.window, "configure-event", G_CALLBACK(&GtkShell::on_configure), &e);
}

// ---- Window state

std::filesystem::path GtkShell::state_file() const {
  // Without a usable configuration folder the state goes to the private temporary folder, so there
  // is always a path to try.
  if (auto config = absolute_folder(g_get_user_config_dir()))
    return *config / config_.identifier / "window-state.json";
  return files::private_temp_dir() / "window-state.json";
}

// With nothing stored, the window keeps its configured size. Otherwise each part is applied only
// if its flag is on, and the position only when both coordinates were stored. The size is set even
// for a maximized window, as the one it returns to.
void GtkShell::restore_state(WindowEntry& e) {
  const auto& flags = config_.window_state;
  auto s = load_window_state(state_file(), config_.main_window.min_width, config_.main_window.min_height);
  if (!s) return;
  GtkWindow* w = GTK_WINDOW(e.window);
  if (flags.size) gtk_window_set_default_size(w, s->width, s->height);
  if (flags.position && s->x && s->y) gtk_window_move(w, *s->x, *s->y);
  if (flags.decorations) gtk_window_set_decorated(w, s->decorated);
  if (flags.maximized && s->maximized) gtk_window_maximize(w);
  if (flags.fullscreen && s->fullscreen) gtk_window_fullscreen(w);
  // A stored "hidden" is not restored: a main window that never shows would leave no way back.
}

// Asks the live GTK window for its geometry and flags, so it has to run before the window is
// destroyed, as on_delete() and on_view_close() do.
void GtkShell::save_state(WindowEntry& e) {
  if (!e.own_page) return;
  if (!e.maximized && !e.fullscreen) {
    // The current normal geometry; while maximized the last normal one seen is kept.
    gtk_window_get_size(GTK_WINDOW(e.window), &e.width, &e.height);
    gtk_window_get_position(GTK_WINDOW(e.window), &e.x, &e.y);
    e.placed = true;
  }
  // Without a positive size nothing is written, and a file from an earlier run stays as it was.
  if (e.width <= 0 || e.height <= 0) return;
  WindowState s;
  s.width = e.width;
  s.height = e.height;
  if (e.placed) {
    s.x = e.x;
    s.y = e.y;
  }
  // Stored beside the normal geometry, so that a restored maximized window still has a normal size
  // to go back to.
  s.maximized = e.maximized;
  s.fullscreen = e.fullscreen;
  s.visible = gtk_widget_get_visible(e.window);
  s.decorated = gtk_window_get_decorated(GTK_WINDOW(e.window));
  save_window_state(state_file(), s);
}

// Runs on moves and resizes. A 1200x800 window keeps those numbers in its entry while
// on_window_state() has it marked as maximized. FALSE lets GTK go on handling the event.
gboolean GtkShell::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  // Remember the normal size and place, not those of a maximized or full-screen window.
  if (!e->maximized && !e->fullscreen) {
    gtk_window_get_size(GTK_WINDOW(widget), &e->width, &e->height);
    gtk_window_get_position(GTK_WINDOW(widget), &e->x, &e->y);
    e->placed = true;
  }
  return FALSE;
}

gboolean GtkShell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  // new_window_state holds the full set of state bits, not just the changed ones, so both flags
  // can be set afresh from any event.
  e->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  e->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  return FALSE;
}

// ---- Window events

void GtkShell::window_event(const WindowEntry& e, WindowEvent::Kind kind) {
  // Events are told apart by the window's label; with no handler set they are dropped.
  if (handlers_.window_event) handlers_.window_event(WindowEvent{e.label, kind});
}

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  e->shell->window_event(*e, WindowEvent::Kind::focused);
  return FALSE;
}

gboolean GtkShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  e->shell->window_event(*e, WindowEvent::Kind::unfocused);
  return FALSE;
}

// FALSE lets GTK go on to destroy the window, which leads to on_destroy(). The state is saved here
// because the geometry can no longer be read there.
gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  e->shell->window_event(*e, WindowEvent::Kind::close_requested);
  e->shell->save_state(*e);
  return FALSE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  GtkShell* self = e->shell;
  std::string label = e->label;
  // Reported while the entry is still in windows_, so a handler can still find the window by its
  // label.
  self->window_event(*e, WindowEvent::Kind::destroyed);
  auto node = self->windows_.extract(label);  // keeps the entry alive until this handler returns
  if (e->site) self->site_window_closed(*e);
  // The last window to go ends the main loop; quitting_ keeps gtk_main_quit() from being called a
  // second time.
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
    // Kept instead of freed, since callers further up the stack may still hold the entry:
    // on_view_close() reaches this handler from inside its own gtk_widget_destroy() call.
    self->retired_.push_back(std::move(node.mapped()));
  }
}

// gtk_widget_destroy() emits no delete-event, so on_delete() does not run on this path and the
// state must be saved here first.
void GtkShell::on_view_close(WebKitWebView*, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  e->shell->save_state(*e);
  gtk_widget_destroy(e->window);
}

// ---- What the granted shell commands do

Result<void> GtkShell::start_dragging(const std::string& window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return fail("no window");
  // Display, seat and pointer may each be missing; a null passes down the chain and ends as one
  // error.
  GdkDisplay* display = gtk_widget_get_display(it->second->window);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer");
  int x = 0, y = 0;
  // The position is in root window coordinates, as the move drag expects. The drag is started for
  // button 1, and with GDK_CURRENT_TIME because no input event is at hand to take a time from.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(it->second->window), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

void GtkShell::set_zoom(const std::string& window, double factor) {
  // An unknown label is ignored here, where start_dragging() reports it. A factor of 1.0 is the
  // normal size.
  if (auto it = windows_.find(window); it != windows_.end())
    webkit_web_view_set_zoom_level(it->second->view, factor);
}

}  // namespace ovix::platform::gtk
