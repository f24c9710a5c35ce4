#include "platform/linux/shell/downloads.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include "platform/fs.hpp"
#include "platform/linux/shell/gtk_shell.hpp"
#include "platform/linux/shell/links.hpp"
#include "platform/linux/shell/save_strip.hpp"
#include "platform/log.hpp"
#include "platform/navigation.hpp"

namespace ovix::platform::gtk {

namespace {

// The origin only: a URL may carry a token.
void log_cancelled(WebKitDownload* download, const char* why) {
  auto origin = origin_of(webkit_uri_request_get_uri(webkit_download_get_request(download)));
  OVIX_LOG(warn, "ovix::shell",
           std::string("[OVIX] a download was cancelled, ") + why + " (" +
               origin.value_or(std::string("no origin")) + ")");
}

// A second stop, should the engine ask where to write all the same: nowhere.
gboolean on_refused_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

void on_refused_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_refused_destination), nullptr);
  webkit_download_cancel(download);
  log_cancelled(download, "this window saves nothing");
}

// The user's download folder, else home: where the chooser starts.
std::optional<std::filesystem::path> download_folder() {
  auto folder = absolute_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
  std::error_code ec;
  if (folder && std::filesystem::is_directory(*folder, ec)) return folder;
  return absolute_folder(g_get_home_dir());
}

}  // namespace

// One download the user saves: the view it came from (for the dialogs' window), the chooser while
// it is open, the file once the user has chosen where, and its row in the window's strip of saves.
struct SiteDownloads::Save {
  SiteDownloads* owner = nullptr;
  WebKitDownload* download = nullptr;  // held
  GWeakRef view;
  GWeakRef strip;
  GtkFileChooserNative* chooser = nullptr;
  std::optional<files::StagedFile> file;
  GtkWidget* row = nullptr;  // while the file arrives; gone with its window
  bool cancelled = false;
  std::optional<std::string> failure;  // the engine's reason, once it gave up

  Save(SiteDownloads* o, WebKitDownload* d, GtkWidget* saves)
      : owner(o), download(WEBKIT_DOWNLOAD(g_object_ref(d))) {
    g_weak_ref_init(&view, webkit_download_get_web_view(d));
    g_weak_ref_init(&strip, saves);
    owner->saves_.push_back(this);
  }
  ~Save() {
    close_chooser();
    leave_row(false);
    std::erase(owner->saves_, this);
    g_signal_handlers_disconnect_by_data(download, this);
    g_weak_ref_clear(&strip);
    g_weak_ref_clear(&view);
    g_object_unref(download);
  }
  Save(const Save&) = delete;
  Save& operator=(const Save&) = delete;

  GtkWindow* window() {
    auto* v = static_cast<GtkWidget*>(g_weak_ref_get(&view));
    if (!v) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(v);
    g_object_unref(v);
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  }

  bool of(WebKitWebView* v) {
    gpointer held = g_weak_ref_get(&view);
    if (held) g_object_unref(held);
    return held == v;
  }

  // Nothing to tell the user: the window is going, or the application. Once: the engine's second
  // cancel of a download whose destination it still waits for crashes it.
  void cancel() {
    close_chooser();
    if (cancelled) return;
    cancelled = true;
    webkit_download_cancel(download);
  }

  void show_row(const std::filesystem::path& destination) {
    auto* saves = static_cast<GtkWidget*>(g_weak_ref_get(&strip));
    if (!saves) return;
    row = save_row_add(saves, owner->texts_, destination);
    g_object_unref(saves);
    g_object_add_weak_pointer(G_OBJECT(row), reinterpret_cast<gpointer*>(&row));
  }

  // The row says the file is saved and stays, or goes: a failure has its dialog.
  void leave_row(bool saved) {
    if (!row) return;
    g_object_remove_weak_pointer(G_OBJECT(row), reinterpret_cast<gpointer*>(&row));
    if (saved)
      save_row_saved(row);
    else
      gtk_widget_destroy(row);
    row = nullptr;
  }

  void close_chooser() {
    if (!chooser) return;
    owner->choosing_ = false;
    g_signal_handlers_disconnect_by_data(chooser, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
    g_object_unref(chooser);
    chooser = nullptr;
  }
};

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
  g_signal_connect(context, "download-started", G_CALLBACK(on_refused_download), nullptr);
}

void SiteDownloads::attach(WebKitWebContext* context, Asked asked) {
  asked_ = std::move(asked);
  g_signal_connect(context, "download-started", G_CALLBACK(&SiteDownloads::on_started), this);
}

void SiteDownloads::cancel_for(WebKitWebView* view) {
  for (Save* save : std::vector<Save*>(saves_))
    if (save->of(view)) save->cancel();  // "finished" follows, and takes the save
}

void SiteDownloads::cancel_all() {
  for (Save* save : std::vector<Save*>(saves_)) {
    save->cancel();
    delete save;  // with its temporary: no "finished" comes once the loop has ended
  }
}

void SiteDownloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&SiteDownloads::on_decide), data);
}

gboolean SiteDownloads::on_decide(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* self = static_cast<SiteDownloads*>(data);
  if (self->choosing_) {
    webkit_download_cancel(download);
    log_cancelled(download, "a file chooser is open");
    return TRUE;
  }
  GtkWidget* strip = self->asked_(download);
  if (!strip) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // Lives until the download has finished, which it does after failing or being cancelled too.
  auto* save = new Save(self, download, strip);
  g_signal_connect(download, "received-data", G_CALLBACK(&SiteDownloads::on_received), save);
  g_signal_connect(download, "failed", G_CALLBACK(&SiteDownloads::on_failed), save);
  g_signal_connect(download, "finished", G_CALLBACK(&SiteDownloads::on_finished), save);
  const SaveTexts& t = self->texts_;
  save->chooser =
      gtk_file_chooser_native_new(t.chooser_title.c_str(), save->window(), GTK_FILE_CHOOSER_ACTION_SAVE,
                                  t.save_label.c_str(), t.cancel_label.c_str());
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(save->chooser);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(save->chooser), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  const auto folder = download_folder();
  if (folder) gtk_file_chooser_set_current_folder(chooser, folder->c_str());
  const std::size_t limit = files::name_limit(folder.value_or(std::filesystem::path(".")));
  gtk_file_chooser_set_current_name(chooser, save_name(suggested ? suggested : "", limit).c_str());
  g_signal_connect(save->chooser, "response", G_CALLBACK(&SiteDownloads::on_chosen), save);
  self->choosing_ = true;
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(save->chooser));
  return TRUE;  // the destination follows once the user has chosen
}

void SiteDownloads::on_chosen(GtkNativeDialog* chooser, gint response, gpointer data) {
  auto* save = static_cast<Save*>(data);
  char* chosen =
      response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)) : nullptr;
  save->close_chooser();
  std::optional<Result<files::StagedFile>> file;
  if (chosen) file.emplace(files::StagedFile::create(chosen));
  g_free(chosen);
  if (!file || !*file) {
    if (file) save->owner->tell_not_saved(*save, file->error());
    save->cancel();  // then "finished" lets the save go
    return;
  }
  (*file)->release();
  save->file.emplace(std::move(*file).value());
  save->show_row(save->file->destination());
  // The temporary is ours and empty: the engine may write over it.
  webkit_download_set_allow_overwrite(save->download, TRUE);
  webkit_download_set_destination(save->download, save->file->temporary().c_str());
}

void SiteDownloads::on_received(WebKitDownload* download, guint64, gpointer data) {
  auto* save = static_cast<Save*>(data);
  if (!save->row) return;
  WebKitURIResponse* response = webkit_download_get_response(download);
  save_row_progress(save->row, webkit_download_get_received_data_length(download),
                    response ? webkit_uri_response_get_content_length(response) : 0);
}

void SiteDownloads::on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* save = static_cast<Save*>(data);
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    save->cancelled = true;
  save->failure = error && error->message ? error->message : "";
}

// Emitted last, also after "failed" and after a cancel.
void SiteDownloads::on_finished(WebKitDownload*, gpointer data) {
  auto* save = static_cast<Save*>(data);
  if (save->cancelled) {
    // Nothing to say: the user cancelled, or has been told why already.
  } else if (save->failure) {
    save->owner->tell_not_saved(*save, *save->failure);
  } else if (save->file) {
    if (auto committed = save->file->commit(); !committed)
      save->owner->tell_not_saved(*save, committed.error());
    else
      save->leave_row(true);
  }
  delete save;  // an uncommitted temporary goes with it, and a chooser still open
}

void SiteDownloads::tell_not_saved(Save& save, const std::string& reason) const {
  // Modal to its window alone (the window's group); with no window, modal to none.
  GtkWindow* window = save.window();
  GtkWidget* dialog = gtk_message_dialog_new(
      window, static_cast<GtkDialogFlags>((window ? GTK_DIALOG_MODAL : 0) | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", texts_.not_saved.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), texts_.not_saved.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts_.ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

}  // namespace ovix::platform::gtk
