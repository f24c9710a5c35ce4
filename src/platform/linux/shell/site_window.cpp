// The booking-site window and the windows its pages open: remote pages, no bridge, no events, their
// own throw-away data. The GTK side reads what the engine reports and does what SitePages and
// HandOvers decide: which pages show, which file is saved (downloads.cpp), what the default browser
// gets and which new windows open here; and it goes back and forward on the user's keys and buttons.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/shell/downloads.hpp"
#include "platform/linux/shell/gtk_shell.hpp"
#include "platform/linux/shell/links.hpp"
#include "platform/linux/shell/save_strip.hpp"
#include "platform/navigation.hpp"

namespace ovix::platform::gtk {

namespace {

// The scheme of the engine's own document viewer, whose save of a PDF is a blob of this scheme.
constexpr std::string_view kViewerScheme = "webkit-pdfjs-viewer";

NavigationKind kind_of(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationKind::link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationKind::form;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationKind::history;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationKind::reload;
    default:
      return NavigationKind::other;
  }
}

const char* uri_of(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

gboolean step(WebKitWebView* view, HistoryStep way) {
  if (way == HistoryStep::back && webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
  if (way == HistoryStep::forward && webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
  return way != HistoryStep::none;
}

}  // namespace

Result<void> GtkShell::open_site_window(const SiteWindowOptions& options) {
  auto allowed = site_window_origin(options, scheme_of(options.url.c_str()),
                                    [](const std::string& uri) { return origin_of(uri.c_str()); });
  if (!allowed) return std::move(allowed).take_error();
  SiteWindowOptions copy = options;
  copy.allowed_origin = *allowed;
  run_on_main([this, copy = std::move(copy)] { show_site_window(copy); });
  return {};
}

void GtkShell::close_site_session(const std::string& label) {
  close_window(label);  // queued first: the windows go before their context
  run_on_main([this] {
    if (!site_context_) return;
    // The next site window gets a context of its own, whose data store starts empty; the old one
    // goes with its last view, and its data is cleared meanwhile.
    webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(site_context_),
                                      WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
    g_object_unref(site_context_);
    site_context_ = nullptr;
  });
}

void GtkShell::show_site_window(const SiteWindowOptions& o) {
  // Opening the window is the user's own action, as a click in it would be.
  hand_overs_.input();
  const NavigationStart users{.by_user = true};
  if (auto it = windows_.find(o.label); it != windows_.end()) {
    it->second->site = std::make_unique<SitePages>(o.allowed_origin, o.url, users);
    webkit_web_view_load_uri(it->second->view, o.url.c_str());
    gtk_window_present_with_time(GTK_WINDOW(it->second->window), GDK_CURRENT_TIME);
    return;
  }
  if (!site_context_) {
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
    site_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    site_downloads_.attach(site_context_, [this](WebKitDownload* d) { return asked_for(d); });
  }
  site_downloads_.set_texts(o.save);
#if defined(OVIX_AUTOMATION)
  if (automation_ && !site_certificate_.empty()) trust_site_certificate(o.url);
#endif
  auto entry = std::make_unique<WindowEntry>();
  entry->label = o.label;
  entry->family = o.label;
  entry->site = std::make_unique<SitePages>(o.allowed_origin, o.url, users);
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
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", site_context_,
                                            "user-content-manager", entry->content, nullptr));
  g_object_unref(entry->content);
  WindowEntry& e = add_site_window(std::move(entry), view, o.min_width, o.min_height);
  webkit_web_view_load_uri(e.view, o.url.c_str());
  gtk_widget_show_all(e.window);
}

WindowEntry& GtkShell::add_site_window(std::unique_ptr<WindowEntry> entry, WebKitWebView* view, int min_width,
                                       int min_height) {
  entry->shell = this;
  entry->view = view;
  // A group of its own: its dialogs hold its input alone, not that of the application's other
  // windows (a window without a group shares the default one with every other).
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(entry->window));
  g_object_unref(group);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_site_policy), entry.get());
  g_signal_connect(view, "create", G_CALLBACK(&GtkShell::on_site_create), entry.get());
  g_signal_connect(view, "key-press-event", G_CALLBACK(&GtkShell::on_site_key), entry.get());
  g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkShell::on_site_button), entry.get());
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  entry->saves = save_strip_new();
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(column), entry->saves, FALSE, FALSE, 0);
  set_min_size(column, min_width, min_height);  // the page gives way to the strip, not the window
  gtk_container_add(GTK_CONTAINER(entry->window), column);
  connect_window_signals(*entry);
  WindowEntry& e = *entry;
  windows_[e.label] = std::move(entry);
  return e;
}

// A window the user asked a page for: of the same kind, sharing the opener's process, data and
// sign-on script, so that the page is signed in and its window.open gets the window.
WebKitWebView* GtkShell::open_site_popup(const WindowEntry& opener, const char* uri) {
  auto entry = std::make_unique<WindowEntry>();
  entry->label = opener.family + "/" + std::to_string(++site_popups_);
  entry->family = opener.family;
  entry->site = std::make_unique<SitePages>(opener.site->site_origin(), uri, SitePages::new_window_start());
  entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (const char* title = gtk_window_get_title(GTK_WINDOW(opener.window)))
    gtk_window_set_title(GTK_WINDOW(entry->window), title);
  int width = 0, height = 0, min_width = 0, min_height = 0;
  gtk_window_get_default_size(GTK_WINDOW(opener.window), &width, &height);
  gtk_window_set_default_size(GTK_WINDOW(entry->window), width, height);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener.view));
  gtk_widget_get_size_request(gtk_widget_get_parent(opener.saves), &min_width, &min_height);
  WindowEntry& e = add_site_window(std::move(entry), view, min_width, min_height);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(&GtkShell::on_site_ready), &e);
  return view;
}

// GTK drops a close of a window while a dialog in its group holds the input (a site window's
// chooser or its not-saved dialog): the user's close closes them first, and then the window.
void GtkShell::closing(GdkWindow* window) {
  for (auto& [label, e] : windows_) {
    if (!e->site || gtk_widget_get_window(e->window) != window) continue;
    site_downloads_.cancel_for(e->view);
    GtkWindowGroup* group = gtk_window_get_group(GTK_WINDOW(e->window));
    for (GtkWidget* held = gtk_window_group_get_current_grab(group); held;
         held = gtk_window_group_get_current_grab(group)) {
      GtkWidget* dialog = gtk_widget_get_toplevel(held);
      if (dialog == e->window) break;
      gtk_widget_destroy(dialog);
    }
    return;
  }
}

// However a site window closes, its downloads are cancelled, and the windows its pages opened close
// with the booking-site window: they hold its signed-in data.
void GtkShell::site_window_closed(WindowEntry& e) {
  site_downloads_.cancel_for(e.view);
  if (e.label != e.family) return;
  std::vector<GtkWidget*> family;  // destroying a window takes it out of windows_
  for (auto& [label, other] : windows_)
    if (other->family == e.family) family.push_back(other->window);
  for (GtkWidget* w : family) gtk_widget_destroy(w);
}

void GtkShell::on_site_ready(WebKitWebView*, gpointer data) {
  gtk_widget_show_all(static_cast<WindowEntry*>(data)->window);
}

GtkWidget* GtkShell::asked_for(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const auto& w) { return w.second->site && w.second->view == view; });
  if (it == windows_.end()) return nullptr;  // its window has gone
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const std::string u = uri ? uri : "";
  auto origin = origin_of(std::string(origin_url(u)).c_str());
  const bool from_viewer = origin && scheme_of(origin->c_str()) == kViewerScheme;
  SiteAction action = it->second->site->download(u, origin, from_viewer);
  return hand_overs_.pass(action, origin.value_or("")) == SiteAction::save ? it->second->saves : nullptr;
}

gboolean GtkShell::act(SiteAction action, WebKitPolicyDecision* decision, const char* uri,
                       const std::optional<std::string>& origin) {
  // A file's chooser opens, and counts against the input, once the engine asks where to save it.
  if (action != SiteAction::save) action = hand_overs_.pass(action, origin.value_or(""));
  switch (action) {
    case SiteAction::show:
      webkit_policy_decision_use(decision);
      break;
    case SiteAction::save:
      webkit_policy_decision_download(decision);
      break;
    case SiteAction::open_outside:
      open_externally(uri, true);
      webkit_policy_decision_ignore(decision);
      break;
    case SiteAction::refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

gboolean GtkShell::on_site_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Navigation decisions cannot tell frames apart; the main resource of the top frame can.
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
    const bool top = webkit_response_policy_decision_is_main_frame_main_resource(r);
    const char* mime = webkit_uri_response_get_mime_type(webkit_response_policy_decision_get_response(r));
    FramePage page{.uri = uri ? uri : "",
                   .origin = origin_of(uri),
                   .top_frame = top,
                   .showable = shows(r),
                   .in_viewer = top && mime && g_ascii_strcasecmp(mime, "application/pdf") == 0};
    return e->shell->act(e->site->response(page), decision, uri, page.origin);
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = uri_of(action);
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Shown: the engine asks "create" for the window.
    auto origin = origin_of(uri);
    return e->shell->act(e->site->new_window(origin, kind_of(action), gesture), decision, uri, origin);
  }
  // Navigation actions to a page that is not web content at all are refused.
  if (!site_window_may_load(scheme_of(uri))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  e->site->navigation(uri, kind_of(action), gesture, webkit_navigation_action_is_redirect(action));
  return FALSE;
}

GtkWidget* GtkShell::on_site_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  const char* uri = uri_of(action);
  auto origin = origin_of(uri);
  SiteAction decided =
      e->site->new_window(origin, kind_of(action), webkit_navigation_action_is_user_gesture(action));
  switch (e->shell->hand_overs_.pass(decided, origin.value_or(""))) {
    case SiteAction::show:
      return GTK_WIDGET(e->shell->open_site_popup(*e, uri));
    case SiteAction::open_outside:
      open_externally(uri, true);
      return nullptr;
    default:
      return nullptr;
  }
}

gboolean GtkShell::on_site_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  e->shell->hand_overs_.input();
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const ArrowKey key = event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left ? ArrowKey::left
                       : event->keyval == GDK_KEY_Right || event->keyval == GDK_KEY_KP_Right
                           ? ArrowKey::right
                           : ArrowKey::other;
  return step(e->view, history_step(key, mods & GDK_MOD1_MASK, mods & ~GDK_MOD1_MASK));
}

gboolean GtkShell::on_site_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  e->shell->hand_overs_.input();
  return step(e->view, history_step(event->button));
}

#if defined(OVIX_AUTOMATION)
// Test runs serve the booking site from 127.0.0.1 with a certificate of their own CA, which the
// web view's trust store does not know: accept exactly that certificate for the site's host.
void GtkShell::trust_site_certificate(const std::string& url) {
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

}  // namespace ovix::platform::gtk
