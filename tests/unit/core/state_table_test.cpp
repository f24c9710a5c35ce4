#include "core/state_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "support/app_context.hpp"
#include "support/fake_shell.hpp"

namespace ovix {
namespace {

struct Log {
  std::vector<std::string> gone;
};

// A state that notes when it goes, and holds the one made before it.
struct First {
  explicit First(Log& into) : log(into) {}
  ~First() { log.gone.push_back("first"); }
  Log& log;
};
struct Second {
  explicit Second(First& before) : first(before) {}
  // Reaches the first as it goes, which the sanitizers would catch were the first gone already.
  ~Second() { first.log.gone.push_back("second"); }
  First& first;
};

TEST(StateTable, StatesGoInTheReverseOfTheOrderTheyWereMade) {
  Log log;
  {
    StateTable table;
    First& first = table.put(std::make_shared<First>(log));
    table.put(std::make_shared<Second>(first));
    EXPECT_EQ(table.find<First>(), &first);
  }
  EXPECT_EQ(log.gone, (std::vector<std::string>{"second", "first"}));
}

TEST(StateTable, EachContextHasItsOwnStates) {
  test::FakeShell shell;
  Log log;
  AppHandle one(test::context_with(shell));
  AppHandle two(test::context_with(shell));
  First& made = one.manage(std::make_shared<First>(log));
  EXPECT_EQ(&one.state<First>(), &made);
  EXPECT_TRUE(one.has_state<First>());
  EXPECT_FALSE(two.has_state<First>());
  EXPECT_FALSE(AppHandle().has_state<First>());
}

TEST(StateTableDeathTest, AStateMadeTwiceOrUsedBeforeItIsMadeIsABrokenInvariant) {
  test::FakeShell shell;
  Log log;
  AppHandle app(test::context_with(shell));
  EXPECT_DEATH(app.state<First>(), "state\\(\\) called before manage\\(\\)");
  app.manage(std::make_shared<First>(log));
  EXPECT_DEATH(app.manage(std::make_shared<First>(log)), "state made twice");
}

}  // namespace
}  // namespace ovix
