// Stand-in bodies until this group of commands is built; delete this file when it is.
#include "app/commands.hpp"

namespace ovix::commands {

namespace {
Answer not_built() { return fail("此功能尚未完成，请更新到新版本后再试。"); }
}  // namespace

Answer get_session(const AppHandle&) { return not_built(); }
Answer login(const AppHandle&, const std::string&, const std::string&) { return not_built(); }
Answer logout(const AppHandle&) { return not_built(); }
Answer get_account(const AppHandle&) { return not_built(); }
Answer app_info(const AppHandle&) { return not_built(); }
Answer get_diagnostics(const AppHandle&) { return not_built(); }
Answer open_user_data(const AppHandle&) { return not_built(); }
Answer native_zoom_supported(const AppHandle&) { return not_built(); }
Answer get_points(const AppHandle&) { return not_built(); }
Answer check_in(const AppHandle&) { return not_built(); }
Answer get_remote_config(const AppHandle&) { return not_built(); }

}  // namespace ovix::commands
