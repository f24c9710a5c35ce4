// Announcements: the service's list as the page sees it, and the read state on disk.
#include "announcements/announcements.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "announcements/commands.hpp"
#include "core/app_handle.hpp"
#include "json/json.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "session/session.hpp"
#include "support/app_context.hpp"
#include "support/fake_https_server.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tools.hpp"
#include "support/hostile_peer.hpp"
#include "support/log_sink.hpp"
#include "support/memory_credential_store.hpp"
#include "support/strange_files.hpp"
#include "support/test_ca.hpp"
#include "types/records_json.hpp"

namespace ovix {
namespace {

using test::Reply;
// Handed to AppState in start() and expected back in the x-ovix-device header of the list request.
constexpr const char* kDevice = "dev-ann-1";

// One announcement as the service would send it, with a fixed title and body. The arguments are
// pasted in without JSON escaping, so they must hold no quotes or backslashes.
std::string ann(std::int64_t id, const std::string& updated, const std::string& format = "markdown",
                const std::string& level = "info") {
  return R"({"id":)" + std::to_string(id) + R"(,"title":"标题","body":"**正文**","format":")" + format +
         R"(","level":")" + level + R"(","updatedAt":")" + updated + R"("})";
}

// Each test gets its own temporary folder and fake service, and start() builds the session, the
// read state and the app on top of them. The folder is declared before the read state, so it is
// destroyed after it.
class AnnouncementsTest : public ::testing::Test {
 protected:
  // The folder must exist before the first save, since a write into a missing folder fails and is
  // only logged.
  void SetUp() override {
    std::filesystem::create_directories(dir());
    start(dir());
  }

  // A new process whose read state is `data`/announcements-read.json, once the last one's writes
  // have ended.
  void start(const std::filesystem::path& data) {
    // The old object may still have a save pending, and the new one has to find it on disk. On the
    // first call, from SetUp, there is no old object.
    if (read) read->flush();
    session = std::make_shared<session::Store>(std::make_shared<test::MemoryCredentialStore>(),
                                               "app.ovix.optimizer.test");
    // The fixture and the app share this one object, so a mark made through a command shows up in
    // load_read() here, and a mark made here shows up in what the commands return.
    read = std::make_shared<announcements::ReadState>(data);
    auto ctx = test::context_with(shell);
    ctx->settings.api_base = service.base_url();
    // The fake service is reached over TLS, so the client needs the test CA to accept its
    // certificate.
    ctx->settings.ssl_cert_file = test::trust_test_ca();
    app = AppHandle(ctx);
    app.manage(session);
    app.manage(read);
    app.manage(std::make_shared<AppState>(kDevice, false, false));
  }

  std::filesystem::path dir() const { return tmp.path() / "data"; }
  std::filesystem::path file() const { return dir() / "announcements-read.json"; }
  // The file once every save so far has reached it.
  std::optional<std::string> on_disk() const {
    // Saves run on another thread, so without the flush the file could still be missing or hold an
    // earlier state.
    read->flush();
    auto got = files::read_file(file(), 1 << 20);
    // A missing or unreadable file gives no value, which compares unequal to any expected text.
    if (!got.ok()) return std::nullopt;
    return got.bytes;
  }
  // Takes items already joined by commas; empty text gives an empty list. A later call for the
  // same path replaces the answer, which tests use to change the list midway.
  void serve(const std::string& list) {
    service.on("GET", "/api/app/announcements",
               Reply::json(200, R"({"ok":true,"announcements":[)" + list + "]}"));
  }
  // Takes the service from the current app and the read flags from the current ReadState, so after
  // a restart it shows what was loaded from disk.
  std::vector<AnnouncementItem> fetch() {
    return announcements::fetch(app.service(), std::string("tok-1"), *read);
  }
  // A new process: the same folder, nothing held in memory.
  void restart() { start(dir()); }

  test::TempDir tmp;
  test::FakeServer service;
  test::FakeShell shell;
  std::shared_ptr<session::Store> session;
  std::shared_ptr<announcements::ReadState> read;
  AppHandle app;
};

TEST_F(AnnouncementsTest, ItemsInTheServiceOrderWithFormatLevelAndRequest) {
  // Formats and levels are matched exactly: "HTML" and "text" fall back to markdown, "Warn" and
  // the empty level fall back to info. Id 2 with "a" comes twice to show that nothing is merged.
  serve(ann(2, "a", "html", "critical") + "," + ann(1, "b", "HTML", "warn") + "," +
        ann(2, "a", "text", "Warn") + "," + ann(3, "c", "markdown", ""));
  auto items = fetch();
  ASSERT_EQ(items.size(), 4u);
  // Compares the whole text, so key names, key order and the added read flag are pinned as the
  // page receives them.
  EXPECT_EQ(
      serialize(items[0]),
      R"({"id":2,"title":"标题","body":"**正文**","format":"html","level":"critical","updatedAt":"a","read":false})");
  EXPECT_EQ(items[1].format, "markdown");
  EXPECT_EQ(items[1].level, "warn");
  EXPECT_EQ(items[2].id, 2);  // duplicates stay
  EXPECT_EQ(items[2].format, "markdown");
  EXPECT_EQ(items[2].level, "info");
  EXPECT_EQ(items[3].level, "info");

  auto sent = service.requests("/api/app/announcements");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].header("x-ovix-device"), kDevice);
}

// The body decides, not the status: the 500 with a well-formed body still yields its item, and so
// does a reply written by position. A false or repeated ok, a null list or an item without its
// fields yields nothing.
TEST_F(AnnouncementsTest, EveryFailureIsAnEmptyList) {
  struct Case {
    int status;
    std::string body;
    // Items fetch() must return. A failure and a truly empty list both give 0, so the caller
    // cannot tell them apart.
    std::size_t count;
  } cases[] = {
      {500, R"({"ok":true,"announcements":[)" + ann(1, "a") + "]}", 1},
      {200, R"({"ok":true})", 0},
      {200, R"([true,[)" + ann(1, "a") + "]]", 1},
      {200, R"({"ok":false,"announcements":[)" + ann(1, "a") + "]}", 0},
      {200, R"({"ok":true,"announcements":null})", 0},
      {200, R"({"announcements":[]})", 0},
      {200, R"({"ok":true,"ok":true})", 0},
      {200, R"({"ok":true,"announcements":[{"id":1}]})", 0},
      {200, "<html>", 0},
  };
  for (const auto& c : cases) {
    service.on("GET", "/api/app/announcements", Reply::json(c.status, c.body));
    EXPECT_EQ(fetch().size(), c.count) << c.body;
  }
  // No answer at all ends the same way as a bad one, with an empty list and no error.
  service.on("GET", "/api/app/announcements", Reply::dropped());
  EXPECT_TRUE(fetch().empty());
}

TEST_F(AnnouncementsTest, AnswersPastTheListLimitAreEmptyWhileTenThousandStillShow) {
  // Marked before the large list is served, so that items 7 and 8 differ only in whether their key
  // is held.
  read->mark_read(7, "t");
  // The answers are built around the limit for the announcement list, which is separate from the
  // one for single records.
  for (const auto& h : test::hostile_answers(api::AnswerLimits{}.announcements)) {
    service.on("GET", "/api/app/announcements", h.reply);
    EXPECT_TRUE(fetch().empty()) << h.name;
  }
  std::string list;
  for (int i = 0; i < 10'000; ++i) list += (i ? "," : "") + ann(i, "t");
  serve(list);
  auto items = fetch();
  ASSERT_EQ(items.size(), 10'000u);
  EXPECT_TRUE(items[7].read);
  EXPECT_FALSE(items[8].read);
}

// A key is the id and updatedAt joined by "@", so an item counts as read only for the version that
// was marked. Marking 7 with "2026-01-01" leaves 7 with "2026-02-01" unread.
TEST_F(AnnouncementsTest, ReadStateSurvivesARestart) {
  serve(ann(7, "2026-01-01") + "," + ann(7, "2026-02-01") + "," + ann(8, "x"));
  read->mark_read(7, "2026-01-01");
  EXPECT_EQ(on_disk(), R"(["7@2026-01-01"])");
  read->mark_read(8, "x");
  // New keys go to the end, so the file keeps the order in which items were marked.
  EXPECT_EQ(on_disk(), R"(["7@2026-01-01","8@x"])");

  // Drops the keys held in memory, so the flags below can only come from the file.
  restart();
  auto items = fetch();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].read);
  EXPECT_FALSE(items[1].read);  // same id, another updatedAt
  EXPECT_TRUE(items[2].read);

  // Changed on the service: unread again.
  serve(ann(8, "y"));
  EXPECT_FALSE(fetch()[0].read);
}

TEST_F(AnnouncementsTest, NothingIsWrittenWhenNothingIsNew) {
  read->mark_read(1, "a");
  read->flush();
  // With the file gone, a save would show by creating it again.
  std::filesystem::remove(file());
  read->mark_read(1, "a");
  // The key 1@a is already held and the second list is empty, so neither call adds a key.
  read->mark_all_read({AnnouncementItem{1, "", "", "markdown", "info", "a", true}});
  read->mark_all_read({});
  EXPECT_FALSE(std::filesystem::exists(file()));

  // Deleted while running: read ones stay read, and the next save writes every key again.
  serve(ann(1, "a"));
  EXPECT_TRUE(fetch()[0].read);
  // Item 1 is listed second and flagged unread, but its key is already held, so it keeps its place
  // in front. The new keys 2@b and 3@c follow in list order.
  read->mark_all_read({AnnouncementItem{2, "", "", "markdown", "info", "b", false},
                       AnnouncementItem{1, "", "", "markdown", "info", "a", false},
                       AnnouncementItem{3, "", "", "markdown", "info", "c", false}});
  EXPECT_EQ(on_disk(), R"(["1@a","2@b","3@c"])");
}

// Stored keys 0 to 299 fill the limit. Marking 999 makes 301, so the oldest, 0@k, is dropped and
// 1@k becomes the first.
TEST_F(AnnouncementsTest, KeepsTheLast300Keys) {
  std::string stored = "[";
  for (int i = 0; i < 300; ++i) stored += (i ? ",\"" : "\"") + std::to_string(i) + "@k\"";
  stored += "]";
  // Written straight to disk before the restart, so the limit is tested on loaded keys together
  // with a new one.
  ASSERT_TRUE(files::write_atomic(file(), stored));
  restart();
  read->mark_read(999, "k");
  auto keys = json::decode<std::vector<std::string>>(*on_disk()).value();
  ASSERT_EQ(keys.size(), 300u);
  EXPECT_EQ(keys.front(), "1@k");
  EXPECT_EQ(keys.back(), "999@k");
}

// Twenty times the items must cost at most about twenty times as long (less, with the fixed costs):
// a lookup in a list that grows with the items makes it well over a hundred times. The bound sits
// between the two with room for a busy machine. Best of three, compared within one run, so the
// machine's speed (and a sanitizer) cancel out.
TEST_F(AnnouncementsTest, MarkAllAndLoadGrowLinearly) {
  // The ids differ, so each item brings a new key and none is skipped as already read.
  auto items = [](int n) {
    std::vector<AnnouncementItem> v;
    for (int i = 0; i < n; ++i) v.push_back(AnnouncementItem{i, "", "", "markdown", "info", "u", false});
    return v;
  };
  // The fastest run is the one least disturbed by other work on the machine, which makes it
  // steadier than an average.
  auto best_of_3 = [](auto&& run) {
    double best = 1e9;
    for (int r = 0; r < 3; ++r) {
      auto t0 = std::chrono::steady_clock::now();
      run();
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
  };
  auto mark_all = [&](int n) {
    auto list = items(n);
    return best_of_3([&] {
      // Each run must start without keys, or the later ones would find some already held and do
      // less work. The run before ended with a flush, so no late save can bring the file back.
      std::filesystem::remove(file());
      restart();
      read->mark_all_read(list);
      read->flush();  // the write as well, as before it left the caller's thread
    });
  };
  double small = mark_all(2'000), large = mark_all(40'000);
  EXPECT_LT(large, 40 * small) << small << " s, then " << large << " s";
  // Whatever the count, the file holds the last 300 new keys in order.
  auto keys = json::decode<std::vector<std::string>>(*on_disk()).value();
  // Of the ids 0 to 39999 the last 300 begin at 40000 - 300 = 39700.
  ASSERT_EQ(keys.size(), 300u);
  EXPECT_EQ(keys.front(), "39700@u");
  EXPECT_EQ(keys.back(), "39999@u");

  // The load: every item looked up among as many stored keys.
  auto fetch_all = [&](int n) {
    // The stored ids start where the listed ones end: for n = 1000 the list has 0 to 999 and the
    // file 1000 to 1999. No lookup finds a match, so a plain search would have to walk all the
    // keys each time.
    std::string list, stored = "[";
    for (int i = 0; i < n; ++i) {
      list += (i ? "," : "") + ann(i, "u");
      stored += (i ? ",\"" : "\"") + std::to_string(n + i) + "@u\"";
    }
    stored += "]";
    serve(list);
    EXPECT_TRUE(files::write_atomic(file(), stored));
    std::size_t unread = 0;
    double t = best_of_3([&] {
      // The restart belongs inside the timing, because loading and indexing the stored keys is
      // part of the cost.
      restart();
      auto got = fetch();
      unread =
          static_cast<std::size_t>(std::count_if(got.begin(), got.end(), [](auto& a) { return !a.read; }));
    });
    // Shows that the timed lookups really missed, and that the whole list was decoded rather than
    // returned empty.
    EXPECT_EQ(unread, static_cast<std::size_t>(n));
    return t;
  };
  double load_small = fetch_all(1'000), load_large = fetch_all(20'000);
  EXPECT_LT(load_large, 40 * load_small) << load_small << " s, then " << load_large << " s";
}

// One bad element spoils the whole file: in ["1@a",2] the good key is not rescued. The next mark
// then saves only its own key, so nothing of the old content returns.
TEST_F(AnnouncementsTest, MalformedFileCountsAsEmptyAndIsRewrittenByTheNextMark) {
  serve(ann(1, "a"));
  for (const char* content : {R"({"1@a":true})", R"(["1@a",2])", R"(["1@a"] x)", "", "\xff"}) {
    ASSERT_TRUE(files::write_atomic(file(), content));
    restart();
    EXPECT_FALSE(fetch()[0].read) << content;
    read->mark_read(5, "e");
    EXPECT_EQ(on_disk(), R"(["5@e"])") << content;
  }
  // White space around the array is still well formed, unlike the trailing x above.
  ASSERT_TRUE(files::write_atomic(file(), " \n[\"1@a\"]\n "));
  restart();
  EXPECT_TRUE(fetch()[0].read);
}

// Four threads mark 25 keys each and a fifth marks 50 at once, in id ranges that do not overlap.
// That makes 4 * 25 + 50 = 150 keys, below the limit of 300, so a missing key means a lost update
// and not trimming.
TEST_F(AnnouncementsTest, ConcurrentMarksKeepEveryKey) {
  std::vector<AnnouncementItem> batch;
  for (int i = 0; i < 50; ++i)
    batch.push_back(AnnouncementItem{1000 + i, "", "", "markdown", "info", "m", false});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i) read->mark_read(t * 100 + i, "s");
    });
  threads.emplace_back([&] { read->mark_all_read(batch); });
  for (auto& th : threads) th.join();

  // Waits for the pending saves and reads the file again, so the count covers what reached the
  // disk.
  restart();
  auto keys = read->load_read();
  EXPECT_EQ(keys.size(), 150u);
  std::sort(keys.begin(), keys.end());
  // After sorting, equal keys would be neighbours; finding none shows that no key was stored
  // twice.
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST_F(AnnouncementsTest, AReadStateThatIsNoFileOfOursCountsAsEmptyAndIsLogged) {
  std::vector<std::string> lines;
  test::ScopedLogSink sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::warn) lines.emplace_back(message);
  });
  // Each kind of entry is put where the file belongs, and the read state must neither fail nor
  // keep quiet about it.
  for (test::Strange s : test::kStrangeFiles) {
    ASSERT_TRUE(test::put_strange(file(), s)) << test::name_of(s);
    restart();
    // Cleared after the restart, so that the one warning counted below comes from load_read() and
    // not from the previous round, whose failed save may have logged as well.
    lines.clear();
    EXPECT_TRUE(read->load_read().empty()) << test::name_of(s);
    ASSERT_EQ(lines.size(), 1u) << test::name_of(s);
    EXPECT_TRUE(lines[0].starts_with("[OVIX] 公告已读状态文件无法读取，按全部未读处理：")) << lines[0];
    read->mark_read(5, "e");
    // The mark counts in memory whether or not the save can succeed.
    EXPECT_EQ(read->load_read(), std::vector<std::string>{"5@e"}) << test::name_of(s);
    // A save puts a file of ours in its place; a folder stays, and the write failure is logged.
    if (s == test::Strange::folder) {
      // The failure is logged by the save itself, so it must have ended before the last line is
      // looked at.
      read->flush();
      EXPECT_TRUE(std::filesystem::is_directory(file()));
      EXPECT_TRUE(lines.back().starts_with("[OVIX] 公告已读状态写入失败：")) << lines.back();
    } else {
      EXPECT_EQ(on_disk(), R"(["5@e"])") << test::name_of(s);
      EXPECT_TRUE(test::is_regular(file()));
    }
  }
}

// A key is kept if it has a canonical signed 64-bit id, an "@" and an updatedAt of at most
// kMaxUpdatedAt characters. Other keys are dropped one by one, while the good ones around them
// stay.
TEST_F(AnnouncementsTest, KeepsOnlyWellFormedKeysOfBoundedLength) {
  const std::string longest(announcements::kMaxUpdatedAt, 't');
  const std::string too_long = longest + "t";
  json::Array stored;
  // Refused here are an id that is no number, a leading zero, minus zero, a plus sign, a missing
  // id, a missing "@", and 9223372036854775808, one more than the largest 64-bit id. An empty
  // updatedAt and a negative id are fine.
  for (std::string k :
       {"1@a", "x@b", "01@c", "-0@d", "+2@e", "2@", "-3@f", "@g", "4", "9223372036854775808@h"})
    stored.emplace_back(k);
  stored.emplace_back("5@" + longest);
  stored.emplace_back("6@" + too_long);
  ASSERT_TRUE(files::write_atomic(file(), json::write(json::Value(std::move(stored)))));
  restart();
  EXPECT_EQ(read->load_read(), (std::vector<std::string>{"1@a", "2@", "-3@f", "5@" + longest}));

  read->mark_read(7, longest);
  read->mark_read(8, too_long);  // refused: never kept, nothing written for it
  // Item 9 is refused but does not hold back item 10 from the same call.
  read->mark_all_read({AnnouncementItem{9, "", "", "markdown", "info", too_long, false},
                       AnnouncementItem{10, "", "", "markdown", "info", "j", false}});
  EXPECT_EQ(on_disk(), R"(["1@a","2@","-3@f","5@)" + longest + R"(","7@)" + longest + R"(","10@j"])");
}

TEST_F(AnnouncementsTest, SavesAreWrittenOffTheCallersThreadAndTheLastStateWins) {
  // The sink runs on whichever thread logs, so the list it fills needs a lock.
  std::mutex mu;
  std::vector<std::thread::id> writers;
  // Optional so that the sink can be removed before the test ends; after that the list is read
  // without the lock.
  std::optional<test::ScopedLogSink> sink;
  sink.emplace([&](log::Level level, std::string_view, std::string_view message) {
    std::lock_guard lock(mu);
    // Only write failures are recorded, since other warnings may come from the calling thread.
    if (level == log::Level::warn && message.starts_with("[OVIX] 公告已读状态写入失败："))
      writers.push_back(std::this_thread::get_id());
  });
  start(tmp.path() / "missing-folder");  // every write fails, and says where it ran
  read->mark_read(1, "a");
  read->flush();
  sink.reset();
  ASSERT_FALSE(writers.empty());
  for (auto id : writers) EXPECT_NE(id, std::this_thread::get_id());

  // Back to the real folder, where saves succeed.
  restart();
  // Saves may overlap or be merged along the way; what counts is that the final file holds all 200
  // keys in order, the same as memory.
  for (int i = 0; i < 200; ++i) read->mark_read(i, "b");
  auto keys = json::decode<std::vector<std::string>>(*on_disk()).value();
  ASSERT_EQ(keys.size(), 200u);
  EXPECT_EQ(keys.front(), "0@b");
  EXPECT_EQ(keys.back(), "199@b");
  EXPECT_EQ(keys, read->load_read());
}

TEST_F(AnnouncementsTest, FailedWriteIsLoggedAndKeysStayInMemory) {
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<std::string> targets;
  std::optional<test::ScopedLogSink> sink;
  sink.emplace([&](log::Level level, std::string_view target, std::string_view message) {
    std::lock_guard lock(mu);
    if (level != log::Level::warn) return;
    lines.emplace_back(message);
    targets.emplace_back(target);
  });
  start(tmp.path() / "missing-folder");
  read->mark_read(4, "d");
  read->flush();  // the write happens off the caller's thread
  sink.reset();
  // Exactly one line: the failed save. A state file that does not exist yet adds no warning of its
  // own.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(targets[0], "ovix_lib::announcements");
  EXPECT_EQ(lines[0].rfind("[OVIX] 公告已读状态写入失败：", 0), 0u) << lines[0];
  // Some text must follow the fixed prefix, so that the log also carries a reason.
  EXPECT_GT(lines[0].size(), std::string("[OVIX] 公告已读状态写入失败：").size());
  // A failed save takes nothing back: the item stays read for as long as the process runs.
  EXPECT_EQ(read->load_read(), std::vector<std::string>{"4@d"});
}

TEST_F(AnnouncementsTest, Commands) {
  serve(ann(1, "a") + "," + ann(2, "b"));
  // Signed out: no request, nothing marked by mark-all; a single mark still counts.
  EXPECT_EQ(serialize(commands::get_announcements(app).value()), "[]");
  EXPECT_TRUE(commands::mark_all_announcements_read(app).ok());
  // Neither command contacts the service without a session, so mark-all has no list to mark.
  EXPECT_EQ(service.count("/api/app/announcements"), 0u);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(commands::mark_announcement_read(app, 2, "b").ok());
  EXPECT_EQ(on_disk(), R"(["2@b"])");

  // From here on the commands have a token and fetch the list.
  session->save_session("tok-1", "kid@school.cn");
  auto list = commands::get_announcements(app).value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[1].read);
  EXPECT_TRUE(commands::mark_all_announcements_read(app).ok());
  // 2@b was marked while signed out and stays first; mark-all adds just the missing 1@a.
  EXPECT_EQ(on_disk(), R"(["2@b","1@a"])");
  // One request from reading the list and one from mark-all, which fetches a list of its own
  // instead of reusing the one shown.
  EXPECT_EQ(service.count("/api/app/announcements"), 2u);
}

}  // namespace
}  // namespace ovix
