// Stand-in bodies until this group of commands is built; delete this file when it is.
#include "app/commands.hpp"

namespace ovix::commands {

namespace {
Answer not_built() { return fail("此功能尚未完成，请更新到新版本后再试。"); }
}  // namespace

Answer get_announcements(const AppHandle&) { return not_built(); }
Answer mark_announcement_read(const AppHandle&, std::int64_t, const std::string&) { return not_built(); }
Answer mark_all_announcements_read(const AppHandle&) { return not_built(); }

}  // namespace ovix::commands
