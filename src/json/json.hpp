#pragma once
// Strict JSON reading (through nlohmann's SAX interface into an order-preserving Value)
// and exact compact writing.
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "types/result.hpp"

namespace ovix::json {

// Parses one JSON document; every object member is kept in order, duplicates included.
Result<Value> parse(std::string_view text);

// Compact JSON: members in stored order, strings escaped only where JSON must,
// floats in the shortest round-trip form, non-finite numbers as null.
std::string write(const Value& value);

// A copy whose object keys are sorted at every level (bodies built as maps).
Value sorted(const Value& value);

}  // namespace ovix::json
