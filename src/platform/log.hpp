#pragma once
// The logging facade: a level, the module as target, a message beginning "[OVIX] ".
// The program installs no sink, so lines go nowhere; tests may install one.
// Never log a token, a phone number or an argument list carrying one.
#include <functional>
#include <string>
#include <string_view>

namespace ovix::log {

enum class Level { error, warn, info, debug, trace };

// Receives every line: the level, the target (e.g. "ovix::optimizer") and the message.
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Installs (or, with an empty function, removes) the process-wide sink.
void set_sink(Sink sink);

// Whether a sink is installed; the macros below skip building the message when not.
bool enabled();

// Hands the line to the sink, if any. "[OVIX] " is put in front unless the message starts with it.
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) {
  write(Level::error, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
  write(Level::warn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
  write(Level::info, target, message);
}
inline void debug(std::string_view target, std::string_view message) {
  write(Level::debug, target, message);
}

}  // namespace ovix::log

// OVIX_LOG(warn, "ovix::live", "[OVIX] stream ended: " + reason) — the message expression is
// evaluated only when a sink is installed.
#define OVIX_LOG(level, target, message)                                                            \
  do {                                                                                              \
    if (::ovix::log::enabled()) ::ovix::log::write(::ovix::log::Level::level, (target), (message)); \
  } while (0)
