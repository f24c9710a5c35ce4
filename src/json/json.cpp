#include "json/json.hpp"

// Placeholder until the reader and writer land.
namespace ovix::json {
std::string write(const Value&) { return "null"; }
}  // namespace ovix::json
