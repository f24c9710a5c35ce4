#include "session/session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.hpp"
#include "support/log_sink.hpp"
#include "support/memory_credential_store.hpp"

namespace ovix {
namespace {

using namespace std::chrono_literals;
using session::Session;
using test::MemoryCredentialStore;

constexpr const char* kService = "com.example.test";

// Holds every credential-store read at its start until released.
class Gate {
 public:
  void hold() {
    std::unique_lock lock(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  void wait_until_held(int n = 1) {
    std::unique_lock lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, 5s, [&] { return waiting_ >= n; }));
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool open_ = false;
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<MemoryCredentialStore>();
    session::init(store, kService);
  }
  void TearDown() override { session::init(nullptr, ""); }
  void stored(const std::string& token, const std::optional<std::string>& account) {
    store->put(kService, session::kTokenEntry, token);
    if (account) store->put(kService, session::kAccountEntry, *account);
  }
  void expect_signed_out_without_reads() {
    const int before = store->reads();
    EXPECT_FALSE(session::load_session());
    EXPECT_FALSE(session::current_token());
    EXPECT_FALSE(session::memory_token());
    EXPECT_EQ(store->reads(), before);
  }

  std::shared_ptr<MemoryCredentialStore> store;
};

TEST_F(SessionTest, NothingStoredIsReadOnce) {
  EXPECT_FALSE(session::current_token());
  EXPECT_EQ(store->reads(), 1);
  EXPECT_FALSE(session::current_token());
  EXPECT_FALSE(session::load_session());
  EXPECT_EQ(store->reads(), 1);
}

TEST_F(SessionTest, StoredSessionIsReadOnceAndKept) {
  stored("tok", "a@b.cn");
  EXPECT_FALSE(session::memory_token());  // memory only: nothing restored yet
  EXPECT_EQ(store->reads(), 0);
  EXPECT_EQ(session::load_session(), (Session{"tok", "a@b.cn"}));
  const int reads = store->reads();
  EXPECT_EQ(session::current_token(), "tok");
  EXPECT_EQ(session::memory_token(), "tok");
  EXPECT_EQ(session::load_session(), (Session{"tok", "a@b.cn"}));
  EXPECT_EQ(store->reads(), reads);
}

TEST_F(SessionTest, TokenWithoutAccountLoadsWithEmptyName) {
  stored("tok", std::nullopt);
  EXPECT_EQ(session::load_session(), (Session{"tok", ""}));
  EXPECT_EQ(session::current_token(), "tok");
}

TEST_F(SessionTest, UnreadableStoreCountsAsNoSession) {
  stored("tok", "a");
  store->refuse_reads(true);
  EXPECT_FALSE(session::current_token());
  store->refuse_reads(false);
  EXPECT_FALSE(session::current_token());  // not read again in this process
  EXPECT_EQ(store->reads(), 1);
}

TEST_F(SessionTest, ClearForgetsAndDeletesThenSaveWorksAtOnce) {
  stored("old", "a");
  ASSERT_EQ(session::current_token(), "old");
  session::clear_session();
  expect_signed_out_without_reads();
  EXPECT_FALSE(store->contains(kService, session::kTokenEntry));
  EXPECT_FALSE(store->contains(kService, session::kAccountEntry));

  session::save_session("new", "b");
  EXPECT_EQ(session::load_session(), (Session{"new", "b"}));
  EXPECT_EQ(store->peek(kService, session::kTokenEntry), "new");
  EXPECT_EQ(store->peek(kService, session::kAccountEntry), "b");
}

TEST_F(SessionTest, ClearBeforeAnyReadNeverReadsTheStore) {
  stored("old", "a");
  session::clear_session();
  expect_signed_out_without_reads();
  EXPECT_EQ(store->reads(), 0);
}

TEST_F(SessionTest, ForgetInMemoryKeepsTheEntries) {
  stored("tok", "a");
  ASSERT_EQ(session::current_token(), "tok");
  session::forget_in_memory();
  expect_signed_out_without_reads();
  EXPECT_EQ(store->peek(kService, session::kTokenEntry), "tok");
}

TEST_F(SessionTest, RefusedWriteKeepsTheSessionInMemoryAndLogsNoToken) {
  std::vector<std::string> lines;
  std::mutex mu;
  test::ScopedLogSink sink([&](log::Level level, std::string_view, std::string_view message) {
    std::lock_guard lock(mu);
    if (level == log::Level::warn) lines.emplace_back(message);
  });
  stored("before", "x");
  store->refuse_writes(true);
  session::save_session("secret-token-value", "");
  EXPECT_EQ(session::load_session(), (Session{"secret-token-value", ""}));  // empty name counts as present
  EXPECT_EQ(store->peek(kService, session::kTokenEntry), "before");         // what the next start will read
  EXPECT_EQ(store->reads(), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[OVIX] 令牌写入钥匙串失败，仅保留在内存：", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].find("secret-token-value"), std::string::npos);
}

TEST_F(SessionTest, ConcurrentFirstLoadsReadOnce) {
  stored("tok", "a");
  Gate gate;
  store->set_read_hook([&] { gate.hold(); });
  auto first = std::async(std::launch::async, [] { return session::load_session(); });
  gate.wait_until_held();
  auto second = std::async(std::launch::async, [] { return session::load_session(); });
  std::this_thread::sleep_for(50ms);  // the second caller is now waiting for the first read
  gate.open();
  EXPECT_EQ(first.get(), (Session{"tok", "a"}));
  EXPECT_EQ(second.get(), (Session{"tok", "a"}));
  EXPECT_EQ(store->reads(), 2);  // token and account, once
}

// A first read that completes after a sign-out must not bring the old token back.
TEST_F(SessionTest, SignOutDuringTheFirstReadWins) {
  stored("old", "a");
  Gate gate;
  store->set_read_hook([&] { gate.hold(); });
  auto loading = std::async(std::launch::async, [] { return session::current_token(); });
  gate.wait_until_held();
  auto clearing = std::async(std::launch::async, [] { session::clear_session(); });
  std::this_thread::sleep_for(50ms);  // forgotten in memory; waiting to delete the entries
  EXPECT_FALSE(session::memory_token());
  gate.open();
  EXPECT_FALSE(loading.get());
  clearing.get();
  expect_signed_out_without_reads();
  EXPECT_FALSE(store->contains(kService, session::kTokenEntry));
}

// ... nor override a sign-in that happened meanwhile.
TEST_F(SessionTest, SignInDuringTheFirstReadWins) {
  stored("old", "a");
  Gate gate;
  store->set_read_hook([&] { gate.hold(); });
  auto loading = std::async(std::launch::async, [] { return session::load_session(); });
  gate.wait_until_held();
  auto saving = std::async(std::launch::async, [] { session::save_session("new", "b"); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(session::memory_token(), "new");
  gate.open();
  EXPECT_EQ(loading.get(), (Session{"new", "b"}));
  saving.get();
  EXPECT_EQ(session::load_session(), (Session{"new", "b"}));
  EXPECT_EQ(store->peek(kService, session::kTokenEntry), "new");
}

// A save and a clear that overlap, the first held up after its memory change so that the second
// reaches the store first: the entries end as memory does, in either order.
TEST_F(SessionTest, OverlappingSaveAndClearLeaveTheStoreAsMemoryIs) {
  for (bool save_first : {true, false}) {
    SCOPED_TRACE(save_first ? "save, then clear" : "clear, then save");
    Gate gate;
    std::atomic<int> turns{0};
    session::init(store, kService, {[&] {
                    if (turns++ == 0) gate.hold();  // only the first one waits
                  }});
    stored("old", "a");
    const std::uint64_t before = session::generation();
    auto first = std::async(std::launch::async, [&] {
      if (save_first)
        session::save_session("new", "b");
      else
        session::clear_session();
    });
    gate.wait_until_held();
    if (save_first)
      session::clear_session();
    else
      session::save_session("new", "b");
    EXPECT_FALSE(session::clear_session_if(before)) << "that session was overtaken";
    gate.open();
    first.get();
    if (save_first) {
      EXPECT_FALSE(session::memory_token());
      EXPECT_FALSE(store->contains(kService, session::kTokenEntry));
      EXPECT_FALSE(store->contains(kService, session::kAccountEntry));
    } else {
      EXPECT_EQ(session::memory_token(), "new");
      EXPECT_EQ(store->peek(kService, session::kTokenEntry), "new");
      EXPECT_EQ(store->peek(kService, session::kAccountEntry), "b");
    }
  }
}

TEST_F(SessionTest, WithoutAStoreMemoryStillWorks) {
  session::init(nullptr, "");
  EXPECT_FALSE(session::current_token());
  session::save_session("t", "a");
  EXPECT_EQ(session::current_token(), "t");
  session::clear_session();
  EXPECT_FALSE(session::current_token());
}

}  // namespace
}  // namespace ovix
