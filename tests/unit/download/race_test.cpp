// Commands overlapping a transfer, held open at the race point by the download's hooks: whatever
// the order, the download ends cancelled with no file or with the installer byte for byte, and the
// last state pushed to the page is the record's.
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "download_fixture.hpp"
#include "types/records_json.hpp"

namespace ovix::test {
namespace {

class Race : public DownloadTest {
 protected:
  // The first megabyte in the partial file and the record naming it, as a broken transfer leaves them.
  void leave_partial() {
    serve_link(host.url(), content.size());
    host.push(HostFault::drop(1000000));
    ASSERT_EQ(run().status, "error");
    ASSERT_EQ(fs::file_size(part_file()), 1000000u);
  }
  // What the user gets by pressing "continue" after each error.
  DownloadState settle(DownloadState s) {
    for (int i = 0; i < 3 && s.status == "error"; ++i) s = run();
    return s;
  }
  void expect_sound(const DownloadState& s) {
    if (s.status == "done") {
      EXPECT_EQ(crypto::sha256_hex(read(final_file())), crypto::sha256_hex(content));
      EXPECT_FALSE(fs::exists(part_file()));
    } else {
      EXPECT_EQ(s, DownloadState{}) << s.status << " " << s.error.value_or("");
      EXPECT_FALSE(fs::exists(part_file()));
      EXPECT_FALSE(fs::exists(final_file()));
    }
  }

  const std::string content = make_content(3 * 1024 * 1024 + 123);
  DownloadHost host{content};
};

TEST_F(Race, CancelRemovingThePartialFileWhileAStartBegins) {
  std::atomic<bool> removing{false};
  download::Hooks hooks;
  hooks.before_partial_removed = [&] {
    removing = true;
    std::this_thread::sleep_for(300ms);
  };
  // Leaves the removal time to land between the start's offset and its first write.
  hooks.after_offset_taken = [] { std::this_thread::sleep_for(600ms); };
  make_app(hooks);
  leave_partial();

  std::thread cancel([&] { downloads().cancel(app); });
  while (!removing) std::this_thread::sleep_for(1ms);
  std::thread start([&] { download::start(app); });
  cancel.join();
  start.join();
  expect_sound(settle(downloads().state()));
}

TEST_F(Race, PartialFileGoneAfterTheOffsetWasTaken) {
  std::atomic<bool> armed{false};
  download::Hooks hooks;
  hooks.after_offset_taken = [&] {
    if (armed.exchange(false)) fs::remove(part_file());
  };
  make_app(hooks);
  leave_partial();
  armed = true;
  expect_sound(settle(run()));
}

// The cancel of a stopped download has reset the record, but its push is late: a start that runs to
// the end meanwhile pushes "done" first.
TEST_F(Race, ALatePushOfACancelNeverHidesTheDownloadThatFollowed) {
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, started_done = false;
  std::atomic<bool> armed{false};
  download::Hooks hooks;
  hooks.before_push = [&](const DownloadState& s) {
    if (s.status != "idle" || !armed.exchange(false)) return;
    std::unique_lock lock(mu);
    held = true;
    cv.notify_all();
    cv.wait_for(lock, 5s, [&] { return started_done; });
  };
  make_app(hooks);
  leave_partial();
  shell.clear();

  armed = true;
  std::thread cancel([&] { downloads().cancel(app); });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return held; }));
  }
  EXPECT_EQ(run().status, "done");
  {
    std::lock_guard lock(mu);
    started_done = true;
  }
  cv.notify_all();
  cancel.join();

  auto payloads = shell.payloads(std::string(events::kPushDownload.name));
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(payloads.back(), json::write(to_json(downloads().state())));
  EXPECT_EQ(crypto::sha256_hex(read(final_file())), crypto::sha256_hex(content));
}

// A pause that lands after the last byte has nothing left to pause: the transfer finishes.
TEST_F(Race, PauseAfterTheLastByteEndsDone) {
  download::Hooks hooks;
  hooks.after_piece = [&](std::uint64_t taken) {
    if (taken == content.size()) downloads().pause();
  };
  make_app(hooks);
  serve_link(host.url(), content.size());
  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_EQ(s.received_bytes, content.size());
  EXPECT_EQ(crypto::sha256_hex(read(final_file())), crypto::sha256_hex(content));
  EXPECT_FALSE(fs::exists(part_file()));
  EXPECT_EQ(host.requests().size(), 1u);
}

// The page's at-once commands read the record while a cancel is on the disk: they never wait for it.
TEST_F(Race, TheRecordAnswersWhileACancelRemovesThePartialFile) {
  std::mutex gate;
  std::unique_lock held(gate);
  std::atomic<bool> removing{false};
  download::Hooks hooks;
  hooks.before_partial_removed = [&] {
    removing = true;
    std::lock_guard wait(gate);  // a slow disk, until the test lets go
  };
  make_app(hooks);
  leave_partial();

  std::thread cancel([&] { downloads().cancel(app); });
  while (!removing) std::this_thread::sleep_for(1ms);
  auto read = std::async(std::launch::async, [this] {
    downloads().pause();
    return downloads().state();
  });
  const bool answered = read.wait_for(10s) == std::future_status::ready;
  held.unlock();
  cancel.join();
  ASSERT_TRUE(answered) << "get_download waited for the cancel's disk call";
  EXPECT_EQ(read.get().status, "error");
  expect_sound(downloads().state());
}

}  // namespace
}  // namespace ovix::test
