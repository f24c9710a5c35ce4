/*
 * Builds the error texts of strict reading; type and value errors quote the offending Value
 * through describe, the others only a key or a count.
 */
#include "json/read.hpp"

namespace ovix::json {

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::integer:
      return "integer `" + std::to_string(v.as_int()) + "`";
    case Value::Kind::unsigned_integer:
      return "integer `" + std::to_string(v.as_uint()) + "`";
    // format_double keeps a fraction or exponent, so 2.0 shows as `2.0`, distinct from integer
    // `2`.
    case Value::Kind::number:
      return "floating point `" + format_double(v.as_double()) + "`";
    case Value::Kind::string:
      return "string " + write(v);
    case Value::Kind::array:
      return "sequence";
    case Value::Kind::object:
      return "map";
  }
  return "value";
}

Error missing_field(std::string_view key) {
  return fail("missing field `" + std::string(key) + "`");
}

Error duplicate_field(std::string_view key) {
  return fail("duplicate field `" + std::string(key) + "`");
}

Error invalid_type(const Value& found, std::string_view expected) {
  return fail("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

// Right type, out of range: 70000 read as std::uint16_t gives "invalid value: integer `70000`,
// expected u16".
Error invalid_value(const Value& found, std::string_view expected) {
  return fail("invalid value: " + describe(found) + ", expected " + std::string(expected));
}

// From read_record, `length` is the index of the first field the array fails to fill, or the
// array's size when too long.
Error invalid_length(std::size_t length, std::string_view expected) {
  return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

}  // namespace ovix::json
