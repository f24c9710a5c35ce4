#pragma once
// What every UI command body answers: its result as JSON (records written with every key) or a
// user-facing error text. Each module declares its own bodies; app/commands.hpp gathers them.
#include "base/result.hpp"
#include "json/value.hpp"

namespace ovix::commands {

using Answer = Result<json::Value>;

}  // namespace ovix::commands
