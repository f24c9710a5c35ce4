// The booking-site window: remote pages, no bridge, no events, its own throw-away data; top-level
// pages stay on the allowed origin, nothing is saved, and what a user's own click or key asks for
// off the site goes to the default browser (site_window_action decides).
#include <cstdio>
#include <string>

#include "platform/linux/shell/downloads.hpp"
#include "platform/linux/shell/gtk_shell.hpp"
#include "platform/linux/shell/links.hpp"
#include "platform/navigation.hpp"

namespace ovix::platform::gtk {

namespace {

SiteRequest new_window(const char* uri, bool by_user) {
  SiteRequest r;
  r.new_window = true;
  r.by_user = by_user;
  r.origin = origin_of(uri).value_or("");
  return r;
}

SiteRequest response(const WindowEntry& e, WebKitResponsePolicyDecision* decision, const char* uri) {
  SiteRequest r;
  r.top_frame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  r.origin = origin_of(uri).value_or("");
  r.same_origin = !r.origin.empty() && r.origin == e.allowed_origin;
  r.showable = shows(decision);
  r.by_user = e.starts.by_user(uri ? uri : "");
  return r;
}

gboolean act(SiteAction action, WebKitPolicyDecision* decision, const char* uri) {
  if (action == SiteAction::show) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (action == SiteAction::open_outside) open_externally(uri, true);
  webkit_policy_decision_ignore(decision);
  return TRUE;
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

void GtkShell::show_site_window(const SiteWindowOptions& o) {
  if (auto it = windows_.find(o.label); it != windows_.end()) {
    it->second->allowed_origin = o.allowed_origin;
    it->second->opening = o.url;
    webkit_web_view_load_uri(it->second->view, o.url.c_str());
    gtk_window_present_with_time(GTK_WINDOW(it->second->window), GDK_CURRENT_TIME);
    return;
  }
  if (!site_context_) {
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
    site_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    refuse_downloads(site_context_);
  }
#if defined(OVIX_AUTOMATION)
  if (automation_ && !site_certificate_.empty()) trust_site_certificate(o.url);
#endif
  auto entry = std::make_unique<WindowEntry>();
  entry->shell = this;
  entry->label = o.label;
  entry->allowed_origin = o.allowed_origin;
  entry->opening = o.url;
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

gboolean GtkShell::on_site_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Navigation decisions cannot tell frames apart; the main resource of the top frame can.
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
    SiteRequest request = response(*e, r, uri);
    if (request.top_frame) e->opening.clear();
    return act(site_window_action(request), decision, uri);
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool by_user = webkit_navigation_action_is_user_gesture(action) ||
                 (!e->opening.empty() &&
                  (e->opening == (uri ? uri : "") || webkit_navigation_action_is_redirect(action)));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return act(site_window_action(new_window(uri, by_user)), decision, uri);
  // Navigation actions to a page that is not web content at all are refused.
  if (!site_window_may_load(scheme_of(uri))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  e->starts.note(uri ? uri : "", by_user);
  return FALSE;
}

GtkWidget* GtkShell::on_site_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (site_window_action(new_window(uri, webkit_navigation_action_is_user_gesture(action))) ==
      SiteAction::open_outside)
    open_externally(uri, true);
  return nullptr;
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
