#pragma once
// Strict JSON reading (through nlohmann's SAX interface into an order-preserving Value)
// and exact compact writing.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/value.hpp"

namespace ovix::json {

// The most a parse may hold for the tree it builds, by default: this many bytes per byte of
// text, plus a little so that small documents never run short. Real documents need well under
// half of it; only text made of the densest shapes (arrays of one-element arrays) needs more.
inline constexpr std::size_t kTreeBytesPerByte = 10;
inline constexpr std::size_t kTreeBytesExtra = 64 * 1024;

// Parses one JSON document (white space around it allowed, nothing else); every object member
// is kept in order, duplicates included. Nesting deeper than 128 levels is refused, and so is a
// document whose tree would need more than `budget` bytes of memory (default: see above); the
// parse stops as soon as it would, so it never holds more.
Result<Value> parse(std::string_view text);
Result<Value> parse(std::string_view text, std::size_t budget);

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
