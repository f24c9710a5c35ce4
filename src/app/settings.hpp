#pragma once
// The one place the application reads its environment.
#include "core/settings.hpp"

namespace ovix {

// The process's environment now; run() reads it once, before anything else.
Settings read_settings();

}  // namespace ovix
