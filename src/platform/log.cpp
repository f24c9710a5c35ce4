#include "platform/log.hpp"

#include <string>

namespace ovix::log {
namespace {

constexpr std::string_view prefix = "[OVIX] ";

}  // namespace

// Weak, so that a program's own definitions replace them when it is linked.
[[gnu::weak]] bool sink_wants_lines() {
  return false;
}

[[gnu::weak]] void sink_take(Level, std::string_view, std::string_view) {}

bool enabled() {
  return sink_wants_lines();
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled()) return;
  if (message.substr(0, prefix.size()) == prefix) {
    sink_take(level, target, message);
  } else {
    std::string line(prefix);
    line += message;
    sink_take(level, target, line);
  }
}

}  // namespace ovix::log
