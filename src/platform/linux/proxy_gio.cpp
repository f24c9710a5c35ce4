// The system's proxy settings through GIO's default proxy resolver: the desktop's settings
// (manual, or automatic with a PAC file run by GIO's PAC runner), else the environment.
#include <gio/gio.h>

#include <thread>

#include "platform/proxy.hpp"

namespace ovix::platform::proxy {
namespace {

// Lookups start and finish on a GLib thread of their own, with a main context that only they use:
// an answer never waits for the UI thread's loop, and the desktop settings' change notices that
// the resolver follows arrive there too.
class GioQuestion final : public SystemQuestion {
 public:
  GioQuestion() : context_(g_main_context_new()) {
    std::thread([context = context_] {
      g_main_context_push_thread_default(context);
      GMainLoop* loop = g_main_loop_new(context, FALSE);
      g_main_loop_run(loop);  // for the life of the process
    }).detach();
  }

  void ask(std::string url, Answer answer) override {
    auto* job = new Job{std::move(url), std::move(answer)};
    g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, &GioQuestion::start, job, nullptr);
  }

 private:
  struct Job {
    std::string url;
    Answer answer;
  };

  static gboolean start(gpointer data) {
    g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), static_cast<Job*>(data)->url.c_str(),
                                  nullptr, &GioQuestion::done, data);
    return G_SOURCE_REMOVE;
  }

  static void done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Job> job(static_cast<Job*>(data));
    GError* error = nullptr;
    gchar** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, &error);
    if (!proxies) {
      std::string why = error ? error->message : "no answer";
      if (error) g_error_free(error);
      job->answer(fail(std::move(why)));
      return;
    }
    std::vector<std::string> urls;
    for (gchar** p = proxies; *p; ++p) urls.emplace_back(*p);
    g_strfreev(proxies);
    job->answer(std::move(urls));
  }

  GMainContext* context_;
};

}  // namespace

std::shared_ptr<SystemQuestion> system_question() {
  // One for the process: its thread and context are never taken down.
  static const std::shared_ptr<SystemQuestion> question = std::make_shared<GioQuestion>();
  return question;
}

}  // namespace ovix::platform::proxy
