/*
 * Maps OptimizeState to its JSON string and back. Both directions take the names from to_string,
 * so a name changed there changes in writing and reading alike.
 */
#include "types/records_json.hpp"

namespace ovix {

const char* to_string(OptimizeState state) {
  switch (state) {
    case OptimizeState::idle:
      return "idle";
    case OptimizeState::probing:
      return "probing";
    case OptimizeState::starting:
      return "starting";
    case OptimizeState::active:
      return "active";
    case OptimizeState::stopping:
      return "stopping";
    case OptimizeState::error:
      return "error";
  }
  invariant_failed(__FILE__, __LINE__, "unknown OptimizeState");
}

json::Value to_json(OptimizeState state) {
  return json::Value(to_string(state));
}

}  // namespace ovix

namespace ovix::json {

Result<OptimizeState> Reader<OptimizeState>::read(const Value& v) {
  auto name = from_json<std::string>(v);
  if (!name) return std::move(name).take_error();
  // A new state must join this list as well as the switch above, or it could be written but would
  // be refused when read back.
  for (auto state : {OptimizeState::idle, OptimizeState::probing, OptimizeState::starting,
                     OptimizeState::active, OptimizeState::stopping, OptimizeState::error}) {
    if (*name == to_string(state)) return state;
  }
  return invalid_value(v, "an optimize state");
}

}  // namespace ovix::json
