#pragma once
// The one time-stamp form the application writes: UTC, YYYY-MM-DDTHH:MM:SS.mmmZ.
#include <chrono>
#include <string>

namespace ovix::probe {

// The current system time in that form.
std::string now_iso();

// A given time in that form; milliseconds are truncated, never rounded.
std::string iso_from(std::chrono::system_clock::time_point t);

}  // namespace ovix::probe
