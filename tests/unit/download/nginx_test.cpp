// The download against a real web server: nginx from a private configuration on 127.0.0.1, over
// plain HTTP and over HTTPS with the test CA. A new version of the file put on the server between
// pause and resume, a link whose size is not the file's, a partial file that is already whole, a
// server that ignores ranges, and certificates that must be refused.
#include "support/nginx.hpp"

#include "download_fixture.hpp"

namespace ovix::test {
namespace {

constexpr const char* kDisagree = "下载链接标明的大小与服务器上的文件不一致，已停止下载，请稍后重试。";

class AgainstNginx : public DownloadTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(fs::exists(Nginx::kProgram)) << "scripts/install-deps installs nginx-light";
    fs::create_directories(root());
  }
  fs::path root() const { return tmp.path() / "www"; }
  std::unique_ptr<Nginx> start_nginx(bool ignore_ranges = false, const TestCa* certificate = nullptr) {
    return std::make_unique<Nginx>(root(), Nginx::Options{GetParam(), certificate, ignore_ranges});
  }
  // Puts `content` on the server as a new file. nginx's validators come from the size and the
  // modification time in whole seconds, so each version gets a time of its own.
  void put_file(const std::string& content, int version) {
    write(root() / "file.tmp", content);
    fs::last_write_time(root() / "file.tmp", fs::file_time_type::clock::now() - std::chrono::hours(24) +
                                                 std::chrono::hours(version));
    fs::rename(root() / "file.tmp", root() / "file.bin");
  }
  // The next transfer pauses itself once it has taken `at` bytes.
  void pause_at(std::uint64_t at) {
    download::Hooks hooks;
    hooks.after_piece = [this, at](std::uint64_t taken) {
      if (taken >= at && pausing_.exchange(false)) downloads().pause();
    };
    pausing_ = true;
    make_app(std::move(hooks));
  }

  const std::string v1 = make_content(3 * 1024 * 1024 + 123);
  std::atomic<bool> pausing_{false};
};

TEST_P(AgainstNginx, AFileReplacedBetweenPauseAndResumeIsNeverSpliced) {
  auto nginx = start_nginx();
  ASSERT_TRUE(nginx->running());
  for (std::size_t new_size : {v1.size() + 1024 * 1024 + 5, v1.size()}) {
    SCOPED_TRACE(new_size == v1.size() ? "the same size" : "another size");
    fs::remove_all(dir());
    put_file(v1, 1);
    serve_link(nginx->base_url() + "/file.bin", v1.size());
    pause_at(1024 * 1024);
    ASSERT_EQ(run().status, "paused");
    const auto kept = fs::file_size(part_file());
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, v1.size());

    const std::string v2 = make_content(new_size + 1).substr(1);
    put_file(v2, 2);
    serve_link(nginx->base_url() + "/file.bin", v2.size());
    auto s = run();
    EXPECT_EQ(s.status, "done") << s.error.value_or("");
    EXPECT_TRUE(read(final_file()) == v2) << "the installer is not the new version";
  }
}

TEST_P(AgainstNginx, TheSameFileIsResumed) {
  auto nginx = start_nginx();
  put_file(v1, 1);
  serve_link(nginx->base_url() + "/file.bin", v1.size());
  pause_at(1024 * 1024);
  ASSERT_EQ(run().status, "paused");
  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_EQ(s.resign_count, 1u);
  EXPECT_TRUE(read(final_file()) == v1);
}

TEST_P(AgainstNginx, ALinkWhoseSizeIsNotTheFilesStopsTheTransfer) {
  auto nginx = start_nginx();
  put_file(v1, 1);
  for (std::uint64_t link_total : {std::uint64_t{1024 * 1024}, v1.size() + 1}) {
    SCOPED_TRACE(link_total);
    serve_link(nginx->base_url() + "/file.bin", link_total);
    for (int start = 0; start < 2; ++start) {
      auto s = run();
      EXPECT_EQ(s.status, "error");
      EXPECT_EQ(s.error, std::optional<std::string>(kDisagree));
      EXPECT_FALSE(fs::exists(part_file()));
      EXPECT_FALSE(fs::exists(final_file()));
    }
  }
}

// nginx answers a range past the end with 416 "bytes */size".
TEST_P(AgainstNginx, AWholePartialFileFinishesOnA416) {
  auto nginx = start_nginx();
  put_file(v1, 1);
  write(part_file(), v1);
  serve_link(nginx->base_url() + "/file.bin", 0);
  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_EQ(s.received_bytes, v1.size());
  EXPECT_TRUE(read(final_file()) == v1);
}

TEST_P(AgainstNginx, AServerThatIgnoresRangesIsDownloadedFromTheStart) {
  auto nginx = start_nginx(true);
  put_file(v1, 1);
  serve_link(nginx->base_url() + "/file.bin", v1.size());
  pause_at(1024 * 1024);
  ASSERT_EQ(run().status, "paused");
  shell.clear();
  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_TRUE(read(final_file()) == v1);
  bool restarted = false;
  for (const auto& p : pushed()) restarted |= p.status == "downloading" && p.received == 0;
  EXPECT_TRUE(restarted);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, AgainstNginx, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "https" : "http"; });

class AgainstNginxTls : public AgainstNginx {};

TEST_P(AgainstNginxTls, RefusedCertificatesAreNamed) {
  using Leaf = TestCa::Leaf;
  const std::vector<std::pair<Leaf, std::string>> cases = {
      {Leaf::expired, "服务器证书未通过校验（已过期），已停止连接。"},
      {Leaf::not_yet_valid, "服务器证书未通过校验（尚未生效），已停止连接。"},
      {Leaf::wrong_host, "服务器证书未通过校验（与服务器地址不符），已停止连接。"},
      {Leaf::self_signed, "服务器证书未通过校验（不受信任），已停止连接。"},
  };
  put_file(v1, 1);
  for (const auto& [leaf, text] : cases) {
    SCOPED_TRACE(text);
    auto refused = TestCa::shared().with_leaf(leaf);
    auto nginx = start_nginx(false, refused.get());
    ASSERT_TRUE(nginx->running());
    serve_link(nginx->base_url() + "/file.bin", v1.size());
    auto s = run();
    EXPECT_EQ(s.status, "error");
    EXPECT_EQ(s.error, std::optional<std::string>(text));
    EXPECT_FALSE(fs::exists(final_file()));
  }
}

INSTANTIATE_TEST_SUITE_P(Tls, AgainstNginxTls, ::testing::Values(true),
                         [](const auto&) { return std::string("https"); });

}  // namespace
}  // namespace ovix::test
