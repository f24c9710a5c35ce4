// The live task: token wait, sync, event stream with back-off, and the pump.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>

#include "api/client.hpp"
#include "core/events.hpp"
#include "live/live.hpp"
#include "live/texts.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "session/session.hpp"

namespace ovix::live {
namespace {

using Clock = WakeSignal::Clock;

// One opening of the stream, shared by the live task and the thread that reads it. The reader
// hands over one chunk at a time and waits until the task has dealt with it, so the stream is
// not read while the task syncs.
struct Connection {
  std::mutex mu;
  std::condition_variable reader_cv;
  bool head = false;
  bool accepted = false;
  long status = 0;
  std::optional<std::string> chunk;
  bool ended = false;                       // the reader is done: the body ended, broke or was refused
  std::optional<std::string> proxy_failed;  // set when ended: the system's proxy was the cause
  bool closed = false;                      // the task has given the connection up

  void close() {
    {
      std::lock_guard lock(mu);
      closed = true;
      chunk.reset();
    }
    reader_cv.notify_all();
  }
};

void read_stream(const std::shared_ptr<Connection>& c, const platform::http::Request& request,
                 WakeSignal& wake) {
  platform::http::StreamHandlers handlers;
  handlers.on_head = [&](const platform::http::Response& head) {
    bool ok = accepts_stream(head);
    {
      std::lock_guard lock(c->mu);
      c->head = true;
      c->status = head.status;
      c->accepted = ok;
      ok = ok && !c->closed;
    }
    wake.poke();
    return ok;
  };
  handlers.on_data = [&](std::string_view data) {
    std::unique_lock lock(c->mu);
    if (c->closed) return false;
    c->chunk = std::string(data);
    lock.unlock();
    wake.poke();
    lock.lock();
    c->reader_cv.wait(lock, [&] { return !c->chunk || c->closed; });
    return !c->closed;
  };
  handlers.keep_going = [&] {
    std::lock_guard lock(c->mu);
    return !c->closed;
  };
  auto response = api::stream(request, handlers);
  {
    std::lock_guard lock(c->mu);
    c->proxy_failed = api::proxy_failed_text(response);
    c->ended = true;
  }
  wake.poke();
}

enum class Ending { silence, ended, short_lived, overflow, sync_ended, token_changed, stopped };

}  // namespace

// What the channel and its running task share.
struct Channel::Control {
  std::atomic<bool> stopping{false};
  std::promise<void> done;
  std::shared_future<void> finished = done.get_future().share();
};

// One live task. Its handle keeps the context, and with it the channel, alive while it runs.
struct Channel::Task {
  Task(AppHandle app_, Options options_, std::shared_ptr<Control> control_)
      : app(std::move(app_)),
        options(options_),
        control(std::move(control_)),
        wake_owner(app.state<Channel>().wake_),
        session(app.state<session::Store>()) {}

  const AppHandle app;
  const Options options;
  const std::shared_ptr<Control> control;
  // The stream's reader may outlive the task (and the channel), so it keeps the signal.
  const std::shared_ptr<WakeSignal> wake_owner;
  WakeSignal& wake = *wake_owner;
  session::Store& session;

  // Owned by the task alone.
  std::uint32_t backoff = kBackoffFirst;
  std::uint32_t interval = kDefaultInterval;
  std::minstd_rand rng{std::random_device{}()};

  Clock::duration secs(std::uint32_t n) const { return options.timing.second * n; }
  bool stopped() const { return control->stopping.load(); }

  void run();
  // Waits for a wake (consumed) or the deadline; false when stopping.
  bool wait_wake(std::optional<Clock::time_point> deadline, bool& woken);
  // `proxy_failed`: the proxy's text when the proxy refused or could not be reached.
  void backoff_wait(const std::string& token, long status,
                    const std::optional<std::string>& proxy_failed = {});
  std::shared_ptr<Connection> open(const std::string& token, long& status,
                                   std::optional<std::string>& proxy_failed);
  Ending pump(const std::string& token, Connection& c);
  // Handles the blocks of one chunk; false when a sync ended the session.
  bool handle_blocks(const std::string& token, const std::vector<std::string>& blocks,
                     Clock::time_point& sync_at);
  // A sync inside the stream's life; false when it ended the session.
  bool sync_open(const std::string& token, Clock::time_point& sync_at);
  void store(const SyncOutcome& outcome) {
    if (outcome.kind == SyncOutcome::Kind::interval) interval = outcome.seconds;
  }
};

bool Channel::Task::wait_wake(std::optional<Clock::time_point> deadline, bool& woken) {
  auto seen = wake.wait_any(deadline, [&] { return stopped(); });
  if (stopped()) return false;
  woken = seen.wake && wake.take();
  return true;
}

void Channel::Task::backoff_wait(const std::string& token, long status,
                                 const std::optional<std::string>& proxy_failed) {
  OVIX_LOG(info, "ovix::live",
           proxy_failed
               ? texts::fill(texts::kConnectFailedProxy, {*proxy_failed, std::to_string(backoff)})
               : texts::fill(texts::kConnectFailed, {std::to_string(status), std::to_string(backoff)}));
  const auto deadline = Clock::now() + secs(backoff);
  for (;;) {
    bool woken = false;
    if (!wait_wake(deadline, woken)) return;
    if (woken) {
      auto now_token = session.memory_token();
      if (!now_token || *now_token != token) break;
      SyncOutcome outcome = sync_once(app, token);
      if (outcome.kind == SyncOutcome::Kind::ended) break;
      store(outcome);
      continue;  // the same deadline: a sync does not extend the wait
    }
    if (Clock::now() >= deadline) break;
  }
  backoff = std::min(backoff * 2, kBackoffMax);
}

std::shared_ptr<Connection> Channel::Task::open(const std::string& token, long& status,
                                                std::optional<std::string>& proxy_failed) {
  auto request = api::service_request(app.service(), "GET", "/api/app/live", token);
  request.total_timeout = std::chrono::milliseconds(0);  // the silence limit ends a stalled stream
  request.connect_timeout = options.timing.connect_limit;
  request.headers.emplace_back("accept", "text/event-stream");

  auto c = std::make_shared<Connection>();
  runtime::spawn([c, request, wake = wake_owner] { read_stream(c, request, *wake); });

  // A server that accepts the connection and then says nothing must not hold the task.
  wake.wait_ready(Clock::now() + secs(kHeadLimit), [&] {
    if (stopped()) return true;
    std::lock_guard lock(c->mu);
    return c->head || c->ended;
  });
  {
    std::lock_guard lock(c->mu);
    if (c->head && c->accepted && !stopped()) return c;
    status = c->head ? c->status : 0;
    if (c->ended) proxy_failed = c->proxy_failed;
  }
  c->close();
  return nullptr;
}

bool Channel::Task::sync_open(const std::string& token, Clock::time_point& sync_at) {
  SyncOutcome outcome = sync_once(app, token);
  if (outcome.kind == SyncOutcome::Kind::ended) return false;
  store(outcome);
  sync_at = Clock::now() + secs(interval);
  return true;
}

bool Channel::Task::handle_blocks(const std::string& token, const std::vector<std::string>& blocks,
                                  Clock::time_point& sync_at) {
  std::vector<std::string> reasons;
  for (const auto& block : blocks) {
    auto reason = parse_nudge(block);
    if (reason && std::find(reasons.begin(), reasons.end(), *reason) == reasons.end())
      reasons.push_back(*reason);
  }
  bool want_sync = false;
  for (const auto& reason : reasons) {
    if (reason == "update")
      events::remote_update_check(app);
    else if (reason == "announcements")
      refresh_announcements(app, token);
    else
      want_sync = true;
  }
  return !want_sync || sync_open(token, sync_at);
}

Ending Channel::Task::pump(const std::string& token, Connection& c) {
  enum class Branch { silence, sync, woken, chunk, end };
  const auto opened = Clock::now();
  auto silence_at = opened + secs(kSilence);
  auto sync_at = opened + secs(interval);
  BlockBuffer buffer;

  for (;;) {
    auto seen = wake.wait_any(std::min(silence_at, sync_at), [&] {
      if (stopped()) return true;
      std::lock_guard lock(c.mu);
      return c.chunk.has_value() || c.ended;
    });
    if (stopped()) return Ending::stopped;

    // Everything ready now is a candidate; one is taken at random, the others stay for later.
    const auto now = Clock::now();
    std::vector<Branch> ready;
    if (now >= silence_at) ready.push_back(Branch::silence);
    if (now >= sync_at) ready.push_back(Branch::sync);
    if (seen.wake) ready.push_back(Branch::woken);
    {
      std::lock_guard lock(c.mu);
      if (c.chunk)
        ready.push_back(Branch::chunk);
      else if (c.ended)
        ready.push_back(Branch::end);
    }
    if (ready.empty()) continue;
    Branch branch = ready[std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(rng)];

    switch (branch) {
      case Branch::silence:
        return Ending::silence;
      case Branch::end:
        return now - opened < secs(kShortStream) ? Ending::short_lived : Ending::ended;
      case Branch::sync:
        if (!sync_open(token, sync_at)) return Ending::sync_ended;
        break;
      case Branch::woken: {
        (void)wake.take();
        auto now_token = session.memory_token();
        if (!now_token || *now_token != token) return Ending::token_changed;
        if (!sync_open(token, sync_at)) return Ending::sync_ended;
        break;
      }
      case Branch::chunk: {
        std::string chunk;
        {
          std::lock_guard lock(c.mu);
          chunk = std::move(*c.chunk);
        }
        silence_at = Clock::now() + secs(kSilence);
        bool going = handle_blocks(token, buffer.append(chunk), sync_at);
        {
          // Only now may the reader take the next chunk.
          std::lock_guard lock(c.mu);
          c.chunk.reset();
        }
        c.reader_cv.notify_all();
        if (!going) return Ending::sync_ended;
        if (buffer.pending() > options.pending_limit) return Ending::overflow;
        break;
      }
    }
  }
}

void Channel::Task::run() {
  struct Done {
    std::promise<void>& p;
    ~Done() { p.set_value(); }
  } done_guard{control->done};

  while (!stopped()) {
    auto token = session.memory_token();
    if (!token) {
      bool woken = false;
      if (!wait_wake(std::nullopt, woken)) return;
      continue;
    }
    SyncOutcome first = sync_once(app, *token);
    if (first.kind == SyncOutcome::Kind::ended) continue;
    store(first);
    if (stopped()) return;

    long status = 0;
    std::optional<std::string> proxy_failed;
    auto c = open(*token, status, proxy_failed);
    if (stopped()) return;
    if (!c) {
      backoff_wait(*token, status, proxy_failed);
      continue;
    }
    OVIX_LOG(info, "ovix::live", texts::kConnected);
    Ending ending = pump(*token, *c);
    c->close();
    if (ending == Ending::stopped) return;
    OVIX_LOG(info, "ovix::live", texts::kDisconnected);
    if (ending == Ending::short_lived || ending == Ending::overflow) {
      // Not a stream worth an immediate reconnect: wait as after a refused opening.
      backoff_wait(*token, 200);
    } else {
      backoff = kBackoffFirst;
    }
  }
}

Channel::~Channel() {
  stop();
}

void Channel::start(const AppHandle& app, Options options) {
  std::lock_guard lock(mu_);
  OVIX_ASSERT(&app.state<Channel>() == this);
  OVIX_ASSERT(!control_ || control_->finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
  control_ = std::make_shared<Control>();
  runtime::spawn([task = std::make_shared<Task>(app, options, control_)] { task->run(); });
}

void Channel::stop() {
  std::shared_ptr<Control> control;
  {
    std::lock_guard lock(mu_);
    control = control_;
  }
  if (!control) return;
  control->stopping = true;
  wake_->poke();
  control->finished.wait();
}

}  // namespace ovix::live
