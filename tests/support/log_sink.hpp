#pragma once
// The test programs' sink of the logging facade: while a ScopedLogSink lives, every line goes to
// its function (the one made last wins; the one before it is back when it ends).
#include <functional>
#include <memory>
#include <string_view>

#include "platform/log.hpp"

namespace ovix::test {

using LogSink = std::function<void(log::Level level, std::string_view target, std::string_view message)>;

class ScopedLogSink {
 public:
  explicit ScopedLogSink(LogSink sink);
  ~ScopedLogSink();
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  std::shared_ptr<const LogSink> saved_;
};

}  // namespace ovix::test
