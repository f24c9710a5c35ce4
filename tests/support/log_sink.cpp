// The definitions of the facade's sink that test programs link in place of the library's.
#include "log_sink.hpp"

#include <atomic>
#include <mutex>

namespace ovix {
namespace {

std::mutex sink_mu;
std::shared_ptr<const test::LogSink> current;  // guarded by sink_mu
std::atomic<bool> has_sink{false};

std::shared_ptr<const test::LogSink> swap_in(std::shared_ptr<const test::LogSink> sink) {
  std::lock_guard lock(sink_mu);
  std::swap(current, sink);
  has_sink = current != nullptr;
  return sink;
}

}  // namespace

bool log::sink_wants_lines() {
  return has_sink.load(std::memory_order_relaxed);
}

void log::sink_take(Level level, std::string_view target, std::string_view message) {
  std::shared_ptr<const test::LogSink> sink;
  {
    std::lock_guard lock(sink_mu);
    sink = current;
  }
  if (sink) (*sink)(level, target, message);
}

test::ScopedLogSink::ScopedLogSink(LogSink sink)
    : saved_(swap_in(sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr)) {}

test::ScopedLogSink::~ScopedLogSink() {
  (void)swap_in(std::move(saved_));
}

}  // namespace ovix
