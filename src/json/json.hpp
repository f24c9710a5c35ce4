#pragma once
// Strict JSON reading (through nlohmann's SAX interface into an order-preserving Value)
// and exact compact writing.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/value.hpp"

namespace ovix::json {

// Parses one JSON document (white space around it allowed, nothing else); every object member
// is kept in order, duplicates included. Nesting deeper than 128 levels is refused.
Result<Value> parse(std::string_view text);

// Compact JSON: members in stored order, strings escaped only where JSON must,
// floats in the shortest round-trip form, non-finite numbers as null. Bytes that are not
// UTF-8 are written as U+FFFD, so the output is always valid JSON.
std::string write(const Value& value);

// A copy whose object keys are sorted by bytes at every level (bodies built as maps).
Value sorted(const Value& value);

// The float form used by `write`: shortest round-trip digits, positional with at least one
// fractional digit for magnitudes in [1e-5, 1e16) ("2.0", "0.5"), else "1e+16", "1.5e-6";
// not finite gives "null".
std::string format_double(double d);

}  // namespace ovix::json
