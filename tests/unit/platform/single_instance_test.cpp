// One running instance: the second launch's message, and a hand-over between two instances.
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "support/fake_tools.hpp"

namespace ovix::platform {
namespace {

using namespace std::string_literals;

TEST(SingleInstance, TheHandoverMessage) {
  EXPECT_EQ(handover_message({"--a", "", "b c"}, "/home/x"), "/home/x\0--a\0\0b c\0"s);
  Handover h = read_handover(handover_message({"--a", "", "b c"}, "/home/x"));
  EXPECT_EQ(h.cwd, "/home/x");
  EXPECT_EQ(h.args, (std::vector<std::string>{"--a", "", "b c"}));

  // Cut at the limit: the argument that no longer ends is dropped, the others arrive.
  std::string message = handover_message({"first", std::string(kHandoverLimit, 'x')}, "/");
  EXPECT_EQ(message.size(), kHandoverLimit);
  h = read_handover(message);
  EXPECT_EQ(h.cwd, "/");
  EXPECT_EQ(h.args, std::vector<std::string>{"first"});

  EXPECT_EQ(read_handover("").cwd, "");
  EXPECT_TRUE(read_handover("no end").args.empty());
  EXPECT_EQ(read_handover("no end").cwd, "");
}

TEST(SingleInstance, ASecondLaunchHandsOverUntilTheFirstLetsGo) {
  test::TempDir dir;
  std::mutex mu;
  std::condition_variable arrived;
  std::optional<Handover> got;

  SingleInstance first;
  ASSERT_TRUE(first.acquire(dir.path(), "app", {"first"}, "/one"));
  first.listen([&](std::vector<std::string> args, std::string cwd) {
    std::lock_guard lock(mu);
    got = Handover{std::move(args), std::move(cwd)};
    arrived.notify_all();
  });

  SingleInstance second;
  EXPECT_FALSE(second.acquire(dir.path(), "app", {"--open", "a b"}, "/two"));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return got.has_value(); }));
    EXPECT_EQ(got->cwd, "/two");
    EXPECT_EQ(got->args, (std::vector<std::string>{"--open", "a b"}));
  }
  // Only the user's own launches may reach it.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(dir.path() / "app.sock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  first.release();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "app.sock"));
  SingleInstance third;
  EXPECT_TRUE(third.acquire(dir.path(), "app", {}, "/three"));
}

}  // namespace
}  // namespace ovix::platform
