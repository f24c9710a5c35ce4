/*
 * Fills message templates from left to right, each marker taking the next argument; inserted text
 * is not scanned again, and markers without an argument stay as written.
 */
#include "booking/texts.hpp"

namespace ovix::booking::texts {

std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  std::size_t i = 0;
  while (i < tmpl.size()) {
    // {:.2} rounds nothing: its argument is already formatted text.
    std::size_t marker = 0;
    if (tmpl.substr(i, 2) == "{}")
      marker = 2;
    else if (tmpl.substr(i, 5) == "{:.2}")
      marker = 5;
    if (marker && arg != args.end()) {
      out += *arg++;
      i += marker;
    } else {
      out += tmpl[i++];
    }
  }
  return out;
}

}  // namespace ovix::booking::texts
