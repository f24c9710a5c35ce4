/*
 * Checks that a session store answers from memory and keeps the credential store in step with it.
 * The credential store is read on the first load_session or current_token call; from then on
 * memory answers, even when the answer is that there is no session. Saving and clearing change
 * memory first and the stored entries afterwards. The concurrency tests rely on that order: they
 * hold one thread at a Gate, let another overtake it, and then compare memory with the entries.
 */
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
    // Counted and announced before the wait, so that wait_until_held can tell that a thread has
    // really arrived.
    ++waiting_;
    cv_.notify_all();
    // The wait gives up the mutex, which lets open() take it. Once open, the gate stays open and
    // later calls pass straight through.
    cv_.wait(lock, [&] { return open_; });
  }
  void wait_until_held(int n = 1) {
    std::unique_lock lock(mu_);
    // The time limit turns a thread that never arrives into a failure. A failed ASSERT leaves only
    // this helper; the calling test goes on.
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

// The fixture shares the credential store with the session store, so a test can replace s and
// still see the same entries.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<MemoryCredentialStore>();
    s = std::make_unique<session::Store>(store, kService);
  }
  // Writes the entries behind the session store's back, as if an earlier run had left them.
  // Without an account, an account entry that is already there stays.
  void stored(const std::string& token, const std::optional<std::string>& account) {
    store->put(kService, session::kTokenEntry, token);
    if (account) store->put(kService, session::kAccountEntry, *account);
  }
  // The unchanged read count shows that "no session" came from memory and not from another look at
  // the credential store.
  void expect_signed_out_without_reads() {
    const int before = store->reads();
    EXPECT_FALSE(s->load_session());
    EXPECT_FALSE(s->current_token());
    EXPECT_FALSE(s->memory_token());
    EXPECT_EQ(store->reads(), before);
  }

  std::shared_ptr<MemoryCredentialStore> store;
  std::unique_ptr<session::Store> s;
};

TEST_F(SessionTest, NothingStoredIsReadOnce) {
  EXPECT_FALSE(s->current_token());
  // One read, not two: when there is no token entry, the account is not looked up.
  EXPECT_EQ(store->reads(), 1);
  EXPECT_FALSE(s->current_token());
  EXPECT_FALSE(s->load_session());
  EXPECT_EQ(store->reads(), 1);
}

TEST_F(SessionTest, StoredSessionIsReadOnceAndKept) {
  stored("tok", "a@b.cn");
  EXPECT_FALSE(s->memory_token());  // memory only: nothing restored yet
  EXPECT_EQ(store->reads(), 0);
  EXPECT_EQ(s->load_session(), (Session{"tok", "a@b.cn"}));
  const int reads = store->reads();
  EXPECT_EQ(s->current_token(), "tok");
  EXPECT_EQ(s->memory_token(), "tok");
  EXPECT_EQ(s->load_session(), (Session{"tok", "a@b.cn"}));
  EXPECT_EQ(store->reads(), reads);
}

TEST_F(SessionTest, TokenWithoutAccountLoadsWithEmptyName) {
  stored("tok", std::nullopt);
  EXPECT_EQ(s->load_session(), (Session{"tok", ""}));
  EXPECT_EQ(s->current_token(), "tok");
}

TEST_F(SessionTest, UnreadableStoreCountsAsNoSession) {
  stored("tok", "a");
  // A refused read settles the matter as "no session" for this store object, even after the
  // credential store recovers. The refused attempt is itself counted as a read.
  store->refuse_reads(true);
  EXPECT_FALSE(s->current_token());
  store->refuse_reads(false);
  EXPECT_FALSE(s->current_token());  // not read again in this process
  EXPECT_EQ(store->reads(), 1);
}

TEST_F(SessionTest, ClearForgetsAndDeletesThenSaveWorksAtOnce) {
  stored("old", "a");
  ASSERT_EQ(s->current_token(), "old");
  s->clear_session();
  expect_signed_out_without_reads();
  EXPECT_FALSE(store->contains(kService, session::kTokenEntry));
  EXPECT_FALSE(store->contains(kService, session::kAccountEntry));

  s->save_session("new", "b");
  EXPECT_EQ(s->load_session(), (Session{"new", "b"}));
  EXPECT_EQ(store->peek(kService, session::kTokenEntry), "new");
  EXPECT_EQ(store->peek(kService, session::kAccountEntry), "b");
}

TEST_F(SessionTest, ClearBeforeAnyReadNeverReadsTheStore) {
  stored("old", "a");
  // Clearing also counts as knowing the state, so the stored token is never fetched, not even to
  // be thrown away.
  s->clear_session();
  expect_signed_out_without_reads();
  EXPECT_EQ(store->reads(), 0);
}

TEST_F(SessionTest, ForgetInMemoryKeepsTheEntries) {
  stored("tok", "a");
  ASSERT_EQ(s->current_token(), "tok");
  // Only memory is emptied. The entry stays for a later start, but this store object does not go
  // back to it.
  s->forget_in_memory();
  expect_signed_out_without_reads();
  EXPECT_EQ(store->peek(kService, session::kTokenEntry), "tok");
}

TEST_F(SessionTest, RefusedWriteKeepsTheSessionInMemoryAndLogsNoToken) {
  std::vector<std::string> lines;
  std::mutex mu;
  test::ScopedLogSink sink([&](log::Level level, std::string_view, std::string_view message) {
    // The lock guards the list in case a line is logged from another thread.
    std::lock_guard lock(mu);
    if (level == log::Level::warn) lines.emplace_back(message);
  });
  stored("before", "x");
  store->refuse_writes(true);
  s->save_session("secret-token-value", "");
  EXPECT_EQ(s->load_session(), (Session{"secret-token-value", ""}));  // empty name counts as present
  EXPECT_EQ(store->peek(kService, session::kTokenEntry), "before");   // what the next start will read
  EXPECT_EQ(store->reads(), 0);
  ASSERT_EQ(lines.size(), 1u);
  // rfind from position 0 is a test for the prefix; what follows the colon is left open, except
  // that it must not contain the token.
  EXPECT_EQ(lines[0].rfind("[OVIX] 令牌写入钥匙串失败，仅保留在内存：", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].find("secret-token-value"), std::string::npos);
}

TEST_F(SessionTest, ConcurrentFirstLoadsReadOnce) {
  stored("tok", "a");
  Gate gate;
  store->set_read_hook([&] { gate.hold(); });
  auto first = std::async(std::launch::async, [&] { return s->load_session(); });
  // The second load may start only when the first is known to be inside its read; otherwise either
  // could be first.
  gate.wait_until_held();
  auto second = std::async(std::launch::async, [&] { return s->load_session(); });
  std::this_thread::sleep_for(50ms);  // the second caller is now waiting for the first read
  gate.open();
  EXPECT_EQ(first.get(), (Session{"tok", "a"}));
  EXPECT_EQ(second.get(), (Session{"tok", "a"}));
  // A second caller that did not wait would add reads of its own.
  EXPECT_EQ(store->reads(), 2);  // token and account, once
}

// A first read that completes after a sign-out must not bring the old token back.
TEST_F(SessionTest, SignOutDuringTheFirstReadWins) {
  stored("old", "a");
  Gate gate;
  store->set_read_hook([&] { gate.hold(); });
  auto loading = std::async(std::launch::async, [&] { return s->current_token(); });
  gate.wait_until_held();
  auto clearing = std::async(std::launch::async, [&] { s->clear_session(); });
  std::this_thread::sleep_for(50ms);  // forgotten in memory; waiting to delete the entries
  // memory_token must not wait for the held read. If it did, the test would hang here, since the
  // gate opens only on the next line.
  EXPECT_FALSE(s->memory_token());
  gate.open();
  // The loader returns the state after the sign-out, not what its own read found.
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
  auto loading = std::async(std::launch::async, [&] { return s->load_session(); });
  gate.wait_until_held();
  auto saving = std::async(std::launch::async, [&] { s->save_session("new", "b"); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(s->memory_token(), "new");
  gate.open();
  // The loader hands back the newer sign-in instead of the old entries it set out to read.
  EXPECT_EQ(loading.get(), (Session{"new", "b"}));
  saving.get();
  EXPECT_EQ(s->load_session(), (Session{"new", "b"}));
  EXPECT_EQ(store->peek(kService, session::kTokenEntry), "new");
}

// A save and a clear that overlap, the first held up after its memory change so that the second
// reaches the store first: the entries end as memory does, in either order.
TEST_F(SessionTest, OverlappingSaveAndClearLeaveTheStoreAsMemoryIs) {
  for (bool save_first : {true, false}) {
    SCOPED_TRACE(save_first ? "save, then clear" : "clear, then save");
    Gate gate;
    std::atomic<int> turns{0};
    // The hook runs between the memory change and the store change. turns++ yields 0 only once, so
    // the first operation stops at the gate and the second runs through to the store.
    s = std::make_unique<session::Store>(store, kService, session::Hooks{[&] {
                                           if (turns++ == 0) gate.hold();  // only the first one waits
                                         }});
    stored("old", "a");
    // Taken before either operation, so it names a session that both have since replaced.
    const std::uint64_t before = s->generation();
    auto first = std::async(std::launch::async, [&] {
      if (save_first)
        s->save_session("new", "b");
      else
        s->clear_session();
    });
    gate.wait_until_held();
    if (save_first)
      s->clear_session();
    else
      s->save_session("new", "b");
    // A conditional clear with an outdated generation must refuse and change nothing. In the
    // second round it would otherwise delete the new sign-in.
    EXPECT_FALSE(s->clear_session_if(before)) << "that session was overtaken";
    gate.open();
    // The held operation now reaches the store last and has to notice that it was overtaken. In
    // the first round the late save must not put "new" back after the clear has removed the
    // entries.
    first.get();
    if (save_first) {
      EXPECT_FALSE(s->memory_token());
      EXPECT_FALSE(store->contains(kService, session::kTokenEntry));
      EXPECT_FALSE(store->contains(kService, session::kAccountEntry));
    } else {
      EXPECT_EQ(s->memory_token(), "new");
      EXPECT_EQ(store->peek(kService, session::kTokenEntry), "new");
      EXPECT_EQ(store->peek(kService, session::kAccountEntry), "b");
    }
  }
}

TEST_F(SessionTest, WithoutAStoreMemoryStillWorks) {
  // With no credential store, saving and clearing work on memory alone and a load simply finds
  // nothing.
  s = std::make_unique<session::Store>(nullptr, "");
  EXPECT_FALSE(s->current_token());
  s->save_session("t", "a");
  EXPECT_EQ(s->current_token(), "t");
  s->clear_session();
  EXPECT_FALSE(s->current_token());
}

}  // namespace
}  // namespace ovix
