#pragma once
// The live channel's wake-up: sign-in, a confirmed session query, sign-out and window focus
// signal it; the live task waits on it. One stored permit at most.
#include "platform/runtime.hpp"

namespace ovix::live {

inline runtime::Notify& wake_signal() {
  static runtime::Notify signal;
  return signal;
}

}  // namespace ovix::live
