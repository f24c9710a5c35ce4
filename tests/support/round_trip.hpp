#pragma once
// A record written through its table and read back through the same table.
#include <string>

#include "json/json.hpp"
#include "types/records_json.hpp"

namespace ovix::test {

// Empty when `record` comes back equal; else the text written and what went wrong.
template <class T>
std::string round_trip(const T& record) {
  const std::string text = serialize(record);
  auto back = json::decode<T>(text);
  if (!back) return text + ": " + back.error();
  if (!(*back == record)) return text + " came back as " + serialize(*back);
  return "";
}

}  // namespace ovix::test
