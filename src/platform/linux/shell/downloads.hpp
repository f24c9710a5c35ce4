#pragma once
// What the web views write to disk. The main window's saves nothing: a download its engine starts
// is cancelled before it has a file (the engine's own would write into the user's download folder
// or home, and delete a file of the same name). The site windows' downloads that the user asked for
// are saved where the user chooses in the desktop's file chooser, one chooser at a time, and appear
// only when whole.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.hpp"

namespace ovix::platform::gtk {

// The view shows the response itself: a type it shows, not sent as an attachment.
bool shows(WebKitResponsePolicyDecision* decision);
// Every download started in `context` is cancelled.
void refuse_downloads(WebKitWebContext* context);

class SiteDownloads {
 public:
  // The strip of saves of the site window whose user asked for a download, as the window's rules
  // tell; none (logged) when the user did not ask.
  using Asked = std::function<GtkWidget*(WebKitDownload* download)>;

  // A download started in `context` that `asked` lets through asks the user where to save it, and
  // is shown in the strip while it arrives and once saved; any other is cancelled.
  void attach(WebKitWebContext* context, Asked asked);
  void set_texts(SaveTexts texts) { texts_ = std::move(texts); }
  // The downloads of `view`'s window are cancelled, its chooser closed; their temporaries go once
  // the engine has stopped writing.
  void cancel_for(WebKitWebView* view);
  // Every download is cancelled and its temporary removed now: the application ends.
  void cancel_all();

 private:
  struct Save;
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data);
  static gboolean on_decide(WebKitDownload* download, gchar* suggested, gpointer data);
  static void on_chosen(GtkNativeDialog* chooser, gint response, gpointer data);
  static void on_received(WebKitDownload* download, guint64, gpointer data);
  static void on_failed(WebKitDownload*, GError* error, gpointer data);
  static void on_finished(WebKitDownload*, gpointer data);
  void tell_not_saved(Save& save, const std::string& reason) const;

  Asked asked_;
  std::vector<Save*> saves_;  // under way: each lives until its download has finished
  bool choosing_ = false;
  SaveTexts texts_;
};

}  // namespace ovix::platform::gtk
