// The dispatcher with a fake shell: name matching, argument errors, at once versus task.
#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "booking/booking.hpp"
#include "json/json.hpp"
#include "support/fake_shell.hpp"
#include "support/memory_credential_store.hpp"

namespace ovix {
namespace {

using json::Value;

// Surroundings for one test: a fake shell, an app handle and a spawn function that only stores
// what it is given. A task command therefore stays unanswered until run_tasks, so the answer count
// right after call tells at-once commands from task commands. Members die in reverse order, so
// stored tasks and the context go before the shell that ctx->shell points at.
struct Harness {
  test::FakeShell shell;
  std::shared_ptr<AppContext> ctx = std::make_shared<AppContext>();
  AppHandle app{ctx};
  std::vector<std::function<void()>> tasks;
  // Captures this, so a Harness must stay where it was built: a copy's hold would still push into
  // the first one's tasks.
  Spawn hold = [this](std::function<void()> t) { tasks.push_back(std::move(t)); };

  Harness() {
    ctx->shell = &shell;
    app.manage(std::make_shared<AppState>("0123456789abcdef0123456789abcdef", false, false));
  }

  // known is the dispatcher's return value, while answers and answer come from the reply. answer
  // stays empty until the reply runs, so tests assert the count before they dereference it.
  struct Outcome {
    bool known = false;
    int answers = 0;
    std::optional<Result<Value>> answer;
  };

  // Dispatches one call; the reply records what it got.
  std::shared_ptr<Outcome> call(const std::string& name, const std::string& args_json = "{}") {
    // Shared with the reply callback, which may run from run_tasks long after call has returned.
    auto out = std::make_shared<Outcome>();
    platform::CommandCall c;
    c.name = name;
    auto args = json::parse(args_json);
    // EXPECT rather than ASSERT, since gtest's fatal assertions only compile in functions that
    // return void.
    EXPECT_TRUE(args.ok()) << args_json;
    c.args = *args;
    c.window = "main";
    c.reply = platform::Reply([out](Result<Value> r) {
      ++out->answers;
      out->answer.emplace(std::move(r));
    });
    // For an at-once command the reply has already run when this assignment happens; for a task
    // command hold has the work and answers is still 0.
    out->known = dispatch_command(app, c, hold);
    return out;
  }

  // The list is moved out first, so a task that spawns another appends to the emptied tasks
  // instead of the vector being iterated. Such a new task waits for the next run_tasks.
  void run_tasks() {
    auto now = std::move(tasks);
    tasks.clear();
    for (auto& t : now) t();
  }
};

TEST(Dispatch, KnowsExactlyTheThirtyEightNames) {
  auto names = command_names();
  EXPECT_EQ(names.size(), 38u);
  // The size alone would still be 38 if one name replaced another and appeared twice; the set
  // proves that they are distinct.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 38u);

  // Compared as a whole set, so moving a command either way between the two kinds fails here. With
  // 15 names listed, the other 23 of the 38 run as tasks.
  const std::set<std::string_view> at_once{"app_info",
                                           "get_account",
                                           "get_status",
                                           "get_diagnostics",
                                           "get_download",
                                           "get_remote_config",
                                           "native_zoom_supported",
                                           "mark_announcement_read",
                                           "open_user_data",
                                           "pause_download",
                                           "reveal_download",
                                           "open_download",
                                           "booking_session",
                                           "booking_reopen_pay",
                                           "booking_open_meeting"};
  std::set<std::string_view> found;
  for (auto n : names)
    if (answered_at_once(n)) found.insert(n);
  EXPECT_EQ(found, at_once);
}

TEST(Dispatch, NamesMatchWholeAndCaseSensitive) {
  Harness h;
  for (const char* name :
       {"loginx", "get_statu", "LOGIN", "login ", " login", "", "plugin:event|listen", "app_info\n"}) {
    // Near misses in turn: a longer name, a cut one, wrong case, a space at either end, nothing, a
    // command of the shell's own, and a trailing newline. Neither trimming nor prefix matching may
    // let one through.
    auto out = h.call(name);
    EXPECT_FALSE(out->known) << '"' << name << '"';
    EXPECT_EQ(out->answers, 0) << "an unknown name leaves the reply to the shell";
  }
  EXPECT_TRUE(h.tasks.empty());
  // The same harness accepts the exact names. login counts as known even with no arguments,
  // because the return value speaks of the name only and argument errors travel through the reply.
  EXPECT_TRUE(h.call("login")->known);
  EXPECT_TRUE(h.call("get_status")->known);
}

TEST(Dispatch, AtOnceAnswersBeforeReturningAndTasksAnswerWhenRun) {
  Harness h;
  auto now = h.call("get_account");
  EXPECT_TRUE(now->known);
  EXPECT_EQ(now->answers, 1);
  EXPECT_TRUE(h.tasks.empty());

  // A task command: nothing is read or answered on the calling thread.
  auto later = h.call("login", R"({"account":"a@b.cn"})");
  // phone is missing, yet the call is known and unanswered: even the argument check belongs to the
  // task, so the error appears only after run_tasks.
  EXPECT_TRUE(later->known);
  EXPECT_EQ(later->answers, 0);
  ASSERT_EQ(h.tasks.size(), 1u);
  h.run_tasks();
  ASSERT_EQ(later->answers, 1);
  ASSERT_FALSE(later->answer->ok());
  EXPECT_EQ(later->answer->error(),
            "invalid args `phone` for command `login`: command login missing required key phone");
}

TEST(Dispatch, ArgumentErrorsNameTheFirstBadArgument) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // Arguments are checked in a fixed order, and the first failure is the one reported. The long
  // updatedAt is a 35-byte timestamp plus 30 bytes of text, 65 in all and one over the limit of
  // 64. A misnamed key such as link is ignored, so the error is the missing url. Inside req a
  // missing entry is called a field, while a missing top-level argument is called a key.
  const Case cases[] = {
      {"mark_announcement_read", R"({"id":"5","updatedAt":"2026-01-01"})",
       "invalid args `id` for command `mark_announcement_read`: invalid type: string \"5\", expected i64"},
      {"mark_announcement_read", R"({"id":5})",
       "invalid args `updatedAt` for command `mark_announcement_read`: command mark_announcement_read "
       "missing "
       "required key updatedAt"},
      {"mark_announcement_read", R"({"id":1.5,"updatedAt":"x"})",
       "invalid args `id` for command `mark_announcement_read`: invalid type: floating point `1.5`, expected "
       "i64"},
      {"mark_announcement_read",
       R"({"id":1,"updatedAt":"2026-12-14T08:00:00.123456789+08:00, and then thirty bytes more.."})",
       "invalid args `updatedAt` for command `mark_announcement_read`: invalid length 65, expected a text of "
       "at most 64 bytes"},
      {"booking_reopen_pay", R"({"outTradeNo":null})",
       "invalid args `outTradeNo` for command `booking_reopen_pay`: invalid type: null, expected a string"},
      {"booking_open_meeting", R"({"link":"https://x"})",
       "invalid args `url` for command `booking_open_meeting`: command booking_open_meeting missing required "
       "key url"},
      {"login", R"({"phone":"13800000000"})",
       "invalid args `account` for command `login`: command login missing required key account"},
      {"booking_cancel", "{}",
       "invalid args `id` for command `booking_cancel`: command booking_cancel missing required key id"},
      {"booking_cancel", R"({"id":3,"confirmRefund":"yes"})",
       "invalid args `confirmRefund` for command `booking_cancel`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"booking_connect", R"({"phone":138})",
       "invalid args `phone` for command `booking_connect`: invalid type: integer `138`, expected a string"},
      {"booking_book", R"({"req":{"childName":"a"}})",
       "invalid args `req` for command `booking_book`: missing field `slotId`"},
      {"booking_book", "{}",
       "invalid args `req` for command `booking_book`: command booking_book missing required key req"},
  };
  for (const auto& c : cases) {
    Harness h;
    auto out = h.call(c.name, c.args);
    EXPECT_TRUE(out->known);
    // Does nothing for the at-once commands in the table, which have answered by now, so one loop
    // serves both kinds.
    h.run_tasks();
    ASSERT_EQ(out->answers, 1) << c.name << " " << c.args;
    ASSERT_FALSE(out->answer->ok()) << c.name << " " << c.args;
    EXPECT_EQ(out->answer->error(), c.error);
  }
}

// A body's typed result reaches the page through the records' writer: a record with every key in
// its table's order, no account and no value alike as null; an answer from memory the same way.
TEST(Dispatch, TypedResultsAnswerTheirJson) {
  Harness h;
  auto booking =
      std::make_shared<booking::Booking>(std::make_shared<test::MemoryCredentialStore>(), "dispatch-test");
  // The app and the test hold the same Booking, so the login saved on the next line is what
  // booking_session reports.
  h.app.manage(booking);
  booking->save("bk-1", "kid@school.cn");
  const std::pair<const char*, const char*> cases[] = {
      {"get_account", "null"},
      {"open_user_data", "null"},
      {"get_status",
       R"({"state":"idle","since":null,"stoppedAt":null,"sessionId":null,"message":"尚未启动优化",)"
       R"("sample":null,"realOptimization":false,"adapterId":"mock"})"},
      {"booking_session", R"({"connected":true,"email":"kid@school.cn"})"},
  };
  // The whole JSON text is compared, so a changed key order or a null key left out fails as surely
  // as a wrong value. No task is run in between.
  for (const auto& [name, want] : cases) {
    auto out = h.call(name);
    ASSERT_EQ(out->answers, 1) << name << " answers at once";
    ASSERT_TRUE(out->answer->ok()) << name;
    EXPECT_EQ(json::write(out->answer->value()), want) << name;
  }
}

TEST(Dispatch, ExtraKeysAreIgnored) {
  Harness h;
  // get_account takes no arguments, so even an id of a type that mark_announcement_read would
  // refuse does no harm here.
  auto out = h.call("get_account", R"({"unused":1,"id":"x"})");
  ASSERT_EQ(out->answers, 1);
  EXPECT_TRUE(out->answer->ok());
}

// A body that throws answers with the internal error instead of leaving the page waiting.
TEST(Dispatch, ABodyThatThrowsStillAnswersOnce) {
  Harness h;
  h.app.manage(
      std::make_shared<booking::Booking>(std::make_shared<test::MemoryCredentialStore>(), "dispatch-test"));
  // This text must come back in the parentheses of the error below, which shows that the
  // exception's message is passed on.
  h.shell.throw_from_site_window("no display");
  auto out = h.call("booking_open_site", R"({"path":"/mine"})");
  EXPECT_TRUE(out->known);
  // The body throws in here. If the exception escaped the task, it would leave run_tasks and fail
  // the test before the answer is checked.
  h.run_tasks();
  ASSERT_EQ(out->answers, 1);
  ASSERT_FALSE(out->answer->ok());
  EXPECT_EQ(out->answer->error(), "内部错误：命令 booking_open_site 未能完成（no display）");
}

// Copies of a Reply share one answered state: r answers first, so the copy's failure is dropped
// and the copy still reports itself answered.
TEST(Reply, OnlyTheFirstAnswerCounts) {
  int calls = 0;
  platform::Reply r([&](Result<Value>) { ++calls; });
  auto copy = r;
  r(Value(1));
  copy(fail("late"));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(copy.answered());
}

}  // namespace
}  // namespace ovix
