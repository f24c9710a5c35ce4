#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <variant>

#include "announcements/announcements.hpp"
#include "app/app_config.hpp"
#include "app/dispatch.hpp"
#include "app/settings.hpp"
#include "app/setup.hpp"
#include "app/sign_in.hpp"
#include "app/window_events.hpp"
#include "platform/runtime.hpp"
#include "platform/shell.hpp"

namespace ovix {

namespace {

constexpr std::size_t kConfigStack = 8u * 1024u * 1024u;

struct ConfigJob {
  std::optional<Result<platform::ShellConfig>> result;
};

void* build_config(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  job->result.emplace(app_config::build());
  return nullptr;
}

// The configuration is built on a thread with a large stack of its own, then joined.
// Answers the exit status on failure.
std::variant<platform::ShellConfig, int> build_config_on_own_thread() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kConfigStack) == 0 &&
                 pthread_create(&thread, &attr, build_config, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    std::fprintf(stderr, "internal error at %s:%d: unable to create thread with 8MiB stack\n", __FILE__,
                 __LINE__);
    return 101;
  }
  pthread_setname_np(thread, "config-builder");
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    std::fprintf(stderr, "thread 'config-builder' failed: %s\n",
                 job.result ? job.result->error().c_str() : "no configuration");
    std::fputs("error: the generated application context failed during its creation\n", stderr);
    return 101;
  }
  return std::move(*job.result).value();
}

}  // namespace

int run() {
  runtime::limit_heap_arenas();
  Settings settings = read_settings();
  const OptimizerKind kind = optimizer_kind_from(settings.optimizer);

  auto config = build_config_on_own_thread();
  if (auto* status = std::get_if<int>(&config)) return *status;

  auto ctx = std::make_shared<AppContext>();
  ctx->sign_out = [](const AppHandle& app, std::uint64_t generation) { sign_out(app, generation); };
  ctx->settings = std::move(settings);
  const AppHandle app(ctx);

  // The facilities (single instance, opener, dialog, shell, window state, updater, process, start at
  // login) are parts of the platform shell; these are the program's hooks into them.
  platform::ShellHandlers handlers;
  handlers.second_instance = [app](std::vector<std::string> args, std::string cwd) {
    on_second_instance(app, args, cwd);
  };
  handlers.setup = [app, kind] { setup_app(app, kind); };
  handlers.window_event = [app](const platform::WindowEvent& event) { handle_window_event(app, event); };
  handlers.command = [app](platform::CommandCall& call) { return dispatch_command(app, call); };

  auto shell =
      platform::create_shell(std::move(std::get<platform::ShellConfig>(config)), std::move(handlers));
  ctx->shell = shell.get();
  // Tasks on the pool may still use the shell while the process ends, so it is never destroyed.
  platform::ShellApp* const kept = shell.release();
  const int status = kept->run();
  // A mark made just before the window closed must still reach the disk.
  if (app.has_state<announcements::ReadState>()) app.state<announcements::ReadState>().flush();
  // Detached tasks (the live channel, downloads) may still be waiting on process-wide objects;
  // running static destructors under them would hang or crash the exit, so the process ends here.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace ovix
