#include "platform/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace ovix::log {
namespace {

std::mutex sink_mu;
std::shared_ptr<const Sink> sink;  // guarded by sink_mu
std::atomic<bool> has_sink{false};

constexpr std::string_view prefix = "[OVIX] ";

}  // namespace

void set_sink(Sink s) {
  std::lock_guard lock(sink_mu);
  sink = s ? std::make_shared<const Sink>(std::move(s)) : nullptr;
  has_sink = static_cast<bool>(sink);
}

bool enabled() {
  return has_sink.load(std::memory_order_relaxed);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled()) return;
  std::shared_ptr<const Sink> s;
  {
    std::lock_guard lock(sink_mu);
    s = sink;
  }
  if (!s) return;
  if (message.substr(0, prefix.size()) == prefix) {
    (*s)(level, target, message);
  } else {
    std::string line(prefix);
    line += message;
    (*s)(level, target, line);
  }
}

}  // namespace ovix::log
