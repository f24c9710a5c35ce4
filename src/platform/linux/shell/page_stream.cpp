// The stream of one page load: an endless response of our scheme whose bytes are the frames the
// page delivery queues for it (platform/page_delivery.hpp). The engine reads it asynchronously on
// the main loop; a read waits until there are frames, and ends when the page goes.
#include <string>

#include "platform/linux/shell/gtk_shell.hpp"

namespace ovix::platform::gtk {

namespace {

struct PageStream {
  GInputStream parent;
  PageDelivery* delivery;
  std::string* token;  // empty once the stream has ended
  GTask* pending;      // the read waiting for frames
  void* buffer;
  gsize count;
  GCancellable* cancellable;
  gulong cancelled_id;
};

struct PageStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(PageStream, page_stream, G_TYPE_INPUT_STREAM)

PageStream* self_of(gpointer p) {
  return reinterpret_cast<PageStream*>(p);
}

void finish_read(PageStream* self, gssize n, GError* error) {
  GTask* task = self->pending;
  self->pending = nullptr;
  if (self->cancellable) {
    g_cancellable_disconnect(self->cancellable, self->cancelled_id);
    self->cancelled_id = 0;
    g_clear_object(&self->cancellable);
  }
  if (error)
    g_task_return_error(task, error);
  else
    g_task_return_int(task, n);
  g_object_unref(task);
}

// Hands the waiting read what is queued; a stream whose page is gone reads as ended.
void fill(PageStream* self) {
  if (!self->pending) return;
  FrameQueue* frames = self->token->empty() ? nullptr : self->delivery->queue(*self->token);
  if (frames && frames->size() == 0) return;
  gsize n = frames ? frames->read(static_cast<char*>(self->buffer), self->count) : 0;
  finish_read(self, static_cast<gssize>(n), nullptr);
}

// The page went: its frames and the answers it is owed go with it.
void end(PageStream* self) {
  if (self->token->empty()) return;
  self->delivery->close(*self->token);
  self->token->clear();
}

// The engine cancels the read when the page's request goes (a reload, a closed window). The cancel
// may come from any thread and inside the engine's own call: the read ends from the loop, and the
// stream with it, whenever the engine lets go of it.
void on_cancelled(GCancellable*, gpointer data) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        PageStream* self = self_of(p);
        if (self->pending && self->cancellable && g_cancellable_is_cancelled(self->cancellable)) {
          finish_read(self, -1, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled"));
          end(self);
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(data), g_object_unref);
}

void read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer data) {
  PageStream* self = self_of(stream);
  self->pending = g_task_new(stream, cancellable, callback, data);
  self->buffer = buffer;
  self->count = count;
  if (cancellable) {
    self->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
    self->cancelled_id = g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), self, nullptr);
  }
  fill(self);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gssize read_now(GInputStream*, void*, gsize, GCancellable*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "read asynchronously");
  return -1;
}

gboolean close_now(GInputStream* stream, GCancellable*, GError**) {
  end(self_of(stream));
  return TRUE;
}

// On the loop, not in a worker thread as GIO's own would: the delivery is the loop's.
void close_async(GInputStream* stream, int, GCancellable* cancellable, GAsyncReadyCallback callback,
                 gpointer data) {
  end(self_of(stream));
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_return_boolean(task, TRUE);
  g_object_unref(task);
}

gboolean close_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void finalize(GObject* object) {
  PageStream* self = self_of(object);
  end(self);
  delete self->token;
  G_OBJECT_CLASS(page_stream_parent_class)->finalize(object);
}

void page_stream_class_init(PageStreamClass* klass) {
  GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
  stream->read_fn = read_now;
  stream->read_async = read_async;
  stream->read_finish = read_finish;
  stream->close_fn = close_now;
  stream->close_async = close_async;
  stream->close_finish = close_finish;
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

void page_stream_init(PageStream* self) {
  self->token = new std::string();
}

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void GtkShell::serve_stream(WebKitURISchemeRequest* request) {
  // Only a window that shows our own page gets a stream (the booking site's context has no scheme).
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const WindowEntry* page = nullptr;
  for (const auto& [label, e] : windows_)
    if (e->view == view && is_own_page(*e)) page = e.get();
  if (!page) {
    finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, "not our page");
    return;
  }
  PageStream* stream = self_of(g_object_new(page_stream_get_type(), nullptr));
  stream->delivery = &delivery_;
  *stream->token = delivery_.open(page->label, [stream] { fill(stream); });

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), -1);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "text/plain; charset=utf-8");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace ovix::platform::gtk
