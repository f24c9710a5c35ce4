#pragma once
// The logging facade: a level, the module as target, a message beginning "[OVIX] ".
// The program installs no sink, so lines go nowhere. Nothing sets one at run time: a program that
// wants the lines (a test program) links its own definitions of the two sink functions below,
// which replace the library's empty ones.
// Never log a token, a phone number or an argument list carrying one.
#include <string_view>

namespace ovix::log {

enum class Level { error, warn, info, debug, trace };

// The sink. The library's own definitions want nothing; a program's definitions take precedence.
bool sink_wants_lines();
void sink_take(Level level, std::string_view target, std::string_view message);

// Whether a sink wants lines; the macros below skip building the message when not.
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
// evaluated only when a sink wants lines.
#define OVIX_LOG(level, target, message)                                                            \
  do {                                                                                              \
    if (::ovix::log::enabled()) ::ovix::log::write(::ovix::log::Level::level, (target), (message)); \
  } while (0)
