// Cancel overlapping a start, held open at the race point by the download's hooks: whatever the
// order, the download ends cancelled with no file or with the installer byte for byte.
#include <atomic>
#include <thread>

#include "download_fixture.hpp"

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
  download::init("dev-1", hooks);
  leave_partial();

  std::thread cancel([&] { download::cancel(app); });
  while (!removing) std::this_thread::sleep_for(1ms);
  std::thread start([&] { download::start(app); });
  cancel.join();
  start.join();
  expect_sound(settle(download::get_state()));
}

TEST_F(Race, PartialFileGoneAfterTheOffsetWasTaken) {
  std::atomic<bool> armed{false};
  download::Hooks hooks;
  hooks.after_offset_taken = [&] {
    if (armed.exchange(false)) fs::remove(part_file());
  };
  download::init("dev-1", hooks);
  leave_partial();
  armed = true;
  expect_sound(settle(run()));
}

}  // namespace
}  // namespace ovix::test
