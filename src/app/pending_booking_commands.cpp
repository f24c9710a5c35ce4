// Stand-in bodies until this group of commands is built; delete this file when it is.
#include "app/commands.hpp"

namespace ovix::commands {

namespace {
// Answers each booking command here with one fixed failure text, so the caller gets an error it
// can show. No command reads the app handle or its arguments or changes any state, so the order of
// calls does not matter. The unnamed namespace keeps not_built() from clashing at link time with
// its namesakes in the sibling command files.
Answer not_built() { return fail("此功能尚未完成，请更新到新版本后再试。"); }
}  // namespace

Answer booking_session(const AppHandle&) { return not_built(); }
Answer booking_connect(const AppHandle&, const std::string&) { return not_built(); }
Answer booking_week(const AppHandle&) { return not_built(); }
Answer booking_book(const AppHandle&, const BookRequest&) { return not_built(); }
Answer booking_pay_status(const AppHandle&, const std::string&) { return not_built(); }
Answer booking_reopen_pay(const AppHandle&, const std::string&) { return not_built(); }
Answer booking_cancel_order(const AppHandle&, const std::string&) { return not_built(); }
Answer booking_mine(const AppHandle&) { return not_built(); }
Answer booking_cancel(const AppHandle&, std::int64_t, bool) { return not_built(); }
Answer booking_open_site(const AppHandle&, const std::string&) { return not_built(); }
Answer booking_open_meeting(const AppHandle&, const std::string&) { return not_built(); }

}  // namespace ovix::commands
