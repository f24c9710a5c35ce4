#include "platform/linux/shell/downloads.hpp"

#include <string>

#include "platform/linux/shell/links.hpp"
#include "platform/log.hpp"

namespace ovix::platform::gtk {

namespace {

// A second stop, should the engine ask where to write all the same: nowhere.
gboolean on_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_destination), nullptr);
  webkit_download_cancel(download);
  // The origin only: a URL may carry a token.
  auto origin = origin_of(webkit_uri_request_get_uri(webkit_download_get_request(download)));
  OVIX_LOG(warn, "ovix::shell",
           "[OVIX] a download was cancelled (" + origin.value_or(std::string("no origin")) + ")");
}

}  // namespace

bool shows(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return false;
  SoupMessageHeaders* headers =
      webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
  char* disposition = nullptr;
  GHashTable* params = nullptr;
  bool attachment = headers && soup_message_headers_get_content_disposition(headers, &disposition, &params) &&
                    disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  if (params) g_hash_table_destroy(params);
  return !attachment;
}

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace ovix::platform::gtk
