#include "platform/runtime.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "platform/log.hpp"

namespace ovix::runtime {
namespace {

// Long-blocking tasks (the event stream, a download, a probe) each hold a thread.
constexpr std::size_t task_threads = 32;
constexpr std::size_t blocking_threads = 16;

// Never destroyed: a task blocked in a network wait must not hold up process exit.
asio::thread_pool& task_pool() {
  static auto* pool = new asio::thread_pool(task_threads);
  return *pool;
}

asio::thread_pool& blocking_pool() {
  static auto* pool = new asio::thread_pool(blocking_threads);
  return *pool;
}

void run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    OVIX_LOG(error, "ovix::runtime", std::string("[OVIX] task ended by an exception: ") + e.what());
  } catch (...) {
    OVIX_LOG(error, "ovix::runtime", "[OVIX] task ended by an exception");
  }
}

}  // namespace

void limit_heap_arenas() {
#if defined(__GLIBC__)
  // One, which every thread's freed memory goes back to: two already kept a second large answer's
  // worth (bench/bridge/delivery). Small blocks still come from each thread's own cache.
  mallopt(M_ARENA_MAX, 1);
#endif
}

void spawn(std::function<void()> task) {
  asio::post(task_pool(), [task = std::move(task)] { run_guarded(task); });
}

void post_blocking(std::function<void()> work) {
  asio::post(blocking_pool(), [work = std::move(work)] { run_guarded(work); });
}

struct CancelToken::State {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  {
    std::lock_guard lock(state_->mu);
    state_->cancelled = true;
  }
  state_->cv.notify_all();
}

bool CancelToken::cancelled() const {
  std::lock_guard lock(state_->mu);
  return state_->cancelled;
}

bool CancelToken::wait_for(Clock::duration duration) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_until(lock, Clock::now() + duration, [&] { return state_->cancelled; });
}

void sleep_for(Clock::duration duration) {
  std::this_thread::sleep_for(duration);
}

bool sleep_for(Clock::duration duration, const CancelToken& token) {
  return token.wait_for(duration);
}

}  // namespace ovix::runtime
