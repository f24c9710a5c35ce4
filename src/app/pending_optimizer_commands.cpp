// Stand-in bodies until this group of commands is built; delete this file when it is.
#include "app/commands.hpp"

namespace ovix::commands {

namespace {
Answer not_built() { return fail("此功能尚未完成，请更新到新版本后再试。"); }
}  // namespace

Answer get_status(const AppHandle&) { return not_built(); }
Answer probe(const AppHandle&) { return not_built(); }
Answer start_optimize(const AppHandle&) { return not_built(); }
Answer stop_optimize(const AppHandle&) { return not_built(); }
Answer launch_game(const AppHandle&) { return not_built(); }

}  // namespace ovix::commands
