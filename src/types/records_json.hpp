#pragma once
// The one JSON form of each record.
//
// Writing: `to_json(record)` gives an object with every key in declaration order, absent values
// as null; `serialize(record)` gives its compact text. For the sorted "value form" that the
// diagnostics upload embeds, use `json::sorted(to_json(record))`.
//
// Reading: `json::from_json<AccountInfo>(value)`, or `json::from_json<std::optional<AccountInfo>>(value)`
// where null means no record.
#include <string>

#include "json/json.hpp"
#include "json/read.hpp"
#include "json/record.hpp"
#include "json/to_value.hpp"
#include "json/value.hpp"
#include "types/records.hpp"

namespace ovix {

json::Value to_json(OptimizeState state);

// Every record with a JSON form.
template <json::Described T>
json::Value to_json(const T& r) {
  return json::write_record(r);
}

// Compact JSON text of a record, an optional record (none is null) or a list of records.
template <class T>
std::string serialize(const T& r) {
  return json::write(json::to_value(r));
}

}  // namespace ovix

namespace ovix::json {

// The state's name, as written.
template <>
struct Reader<OptimizeState> {
  static Result<OptimizeState> read(const Value& v);
};

}  // namespace ovix::json
