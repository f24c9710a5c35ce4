/*
 * Turns a system-clock time into text by splitting it into a calendar day and the time within that
 * day; now_iso passes the current time through the same path.
 */
#include "probe/time.hpp"

#include <cstdio>

namespace ovix::probe {

std::string iso_from(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor, unlike duration_cast, rounds down before 1970 too, which keeps in_day from going
  // negative: 1 ms before the epoch falls on the previous day and gives 1969-12-31T23:59:59.999Z.
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const auto in_day = ms - day;
  const auto h = duration_cast<hours>(in_day);
  const auto m = duration_cast<minutes>(in_day - h);
  const auto s = duration_cast<seconds>(in_day - h - m);
  const auto frac = in_day - h - m - s;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(h.count()), static_cast<int>(m.count()), static_cast<int>(s.count()),
                static_cast<int>(frac.count()));
  return buf;
}

std::string now_iso() {
  return iso_from(std::chrono::system_clock::now());
}

}  // namespace ovix::probe
