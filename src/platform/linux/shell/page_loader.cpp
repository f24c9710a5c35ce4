// The page loader: the main web context with its persistent data, our scheme serving the embedded
// page, and the main view's navigation, which never leaves our page.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/fs.hpp"
#include "platform/linux/shell/downloads.hpp"
#include "platform/linux/shell/gtk_shell.hpp"
#include "platform/linux/shell/links.hpp"

namespace ovix::platform::gtk {

void GtkShell::create_main_context() {
  // The private temporary folder stands in for a folder the system does not name.
  auto data_dir = app_data_dir();
  auto cache_dir = absolute_folder(g_get_user_cache_dir());
  std::filesystem::path fallback;
  // The temporary folder is made only when one of the two is absent: with just the cache folder
  // missing, data stays in app_data_dir and the cache goes to "cache" under the temporary folder.
  if (!data_dir || !cache_dir) fallback = files::private_temp_dir();
  auto data = data_dir ? *data_dir : fallback;
  auto cache = cache_dir ? *cache_dir / config_.identifier : fallback / "cache";
  // Persistent website data, so the page's local storage survives restarts.
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", (data / "webview").c_str(),
                                      "base-cache-directory", (cache / "webview").c_str(), nullptr);
  main_context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager, so ours ends here.
  g_object_unref(manager);
  refuse_downloads(main_context_);
  const std::string scheme(kPageScheme);
  // The context keeps `this` as a bare pointer, so the shell must outlive the requests of its
  // pages.
  webkit_web_context_register_uri_scheme(main_context_, scheme.c_str(), &GtkShell::on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(main_context_);
  // Secure keeps the engine from treating our pages as insecure content; CORS-enabled lets
  // cross-origin requests to the scheme go through the CORS checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
#if defined(OVIX_AUTOMATION)
  // automation_ is read once here, so it must be set before the context is made.
  if (automation_) {
    webkit_web_context_set_automation_allowed(main_context_, TRUE);
    g_signal_connect(main_context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
  }
#endif
}

// ---- Our scheme

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<GtkShell*>(data)->serve(request);
}

// Answers one request of our scheme: the stream path goes to serve_stream, other localhost paths
// to the assets; an unreadable URI, another host or an unresolved asset ends in a not-found error.
void GtkShell::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The path stays percent-encoded so that it is decoded exactly once, below: %2541 becomes %41,
  // not A.
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr) : nullptr;
  const Asset* asset = nullptr;
  if (parsed) {
    const char* host = g_uri_get_host(parsed);
    // The page's stream of answers and events (page_stream.cpp).
    if (host && std::strcmp(host, "localhost") == 0 && g_uri_get_path(parsed) == kStreamPath) {
      g_uri_unref(parsed);
      serve_stream(request);
      return;
    }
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
  // The stream reads the asset's bytes in place, with no copy and no free function, so they must
  // stay valid until the engine has read them, which can be after this returns.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  std::string mime(asset->mime);
  // "text/html; charset=utf-8" gives "text/html" here, while the header below keeps the whole
  // value; without a semicolon, find returns npos and substr keeps everything.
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

// Checks the view's current address as well as the window's flag, because page calls and event
// delivery both ask this at the moment they need it; a view with no address yet is not our page.
bool GtkShell::is_own_page(const WindowEntry& e) const {
  if (!e.own_page || !e.view) return false;
  const char* uri = webkit_web_view_get_uri(e.view);
  return uri && is_own_page_url(uri, config_.dev_server_url);
}

// ---- Navigation

gboolean GtkShell::on_main_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  // Responses come first, since their decision is not a navigation decision and the cast below
  // would be wrong for them. FALSE leaves a response to the engine's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    if (shows(WEBKIT_RESPONSE_POLICY_DECISION(decision))) return FALSE;
    webkit_policy_decision_ignore(decision);  // saved nowhere
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    open_externally(uri, false);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  std::string_view u(uri ? uri : "");
  if (is_own_page_url(u, e->shell->config_.dev_server_url) || u == kPageOrigin) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The main view never leaves our scheme; web links go to the default browser.
  if (webkit_navigation_action_is_user_gesture(action)) open_externally(uri, true);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Null tells the engine that no view was made, so the page gets no window; the link is offered to
// the desktop instead.
GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  open_externally(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), false);
  return nullptr;
}

}  // namespace ovix::platform::gtk
