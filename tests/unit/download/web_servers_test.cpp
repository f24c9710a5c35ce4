// The download against real web servers: nginx and Apache from a private configuration on
// 127.0.0.1, over plain HTTP and over HTTPS with the test CA. A new version of the file put on the
// server between pause and resume, a link whose size is not the file's, a partial file that is
// already whole (nginx's 416 states the size, Apache's does not), a server that ignores ranges,
// compressed answers, certificates that must be refused, and redirects as nginx sends them.
#include "api/client.hpp"
#include "download/validator.hpp"
#include "download_fixture.hpp"
#include "support/apache.hpp"
#include "support/nginx.hpp"

namespace ovix::test {
namespace {

constexpr const char* kDisagree = "下载链接标明的大小与服务器上的文件不一致，已停止下载，请稍后重试。";
constexpr const char* kTooManyRedirects = "下载地址重定向次数过多，无法下载。已保留进度，请稍后点继续重试。";

enum class Server { nginx, apache };

struct Served {
  Server server;
  bool https;
};

void PrintTo(const Served& served, std::ostream* out) {
  *out << (served.server == Server::nginx ? "nginx" : "Apache") << (served.https ? " over TLS" : "");
}

std::string name_of(const ::testing::TestParamInfo<Served>& info) {
  return std::string(info.param.server == Server::nginx ? "nginx_" : "apache_") +
         (info.param.https ? "https" : "http");
}

class AgainstServer : public DownloadTest, public ::testing::WithParamInterface<Served> {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(fs::exists(GetParam().server == Server::nginx ? Nginx::kProgram : Apache::kProgram))
        << "scripts/install-deps installs nginx-light and apache2";
    fs::create_directories(root());
  }
  fs::path root() const { return tmp.path() / "www"; }
  std::unique_ptr<WebServer> start_server(bool ignore_ranges = false, const TestCa* certificate = nullptr) {
    const WebServer::Options options{GetParam().https, certificate, ignore_ranges};
    if (GetParam().server == Server::nginx) return std::make_unique<Nginx>(root(), options);
    return std::make_unique<Apache>(root(), options);
  }
  // Puts `content` on the server as a new file. The servers' validators come from the size and the
  // modification time, so each version gets a time of its own.
  void put_file(const std::string& content, int version, const std::string& name = "file.bin") {
    write(root() / "file.tmp", content);
    fs::last_write_time(root() / "file.tmp", fs::file_time_type::clock::now() - std::chrono::hours(24) +
                                                 std::chrono::hours(version));
    fs::rename(root() / "file.tmp", root() / name);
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
  // Whether a transfer since the shell was last cleared started the file again from its first byte.
  bool started_over() const {
    for (const auto& p : pushed())
      if (p.status == "downloading" && p.received == 0) return true;
    return false;
  }

  const std::string v1 = make_content(3 * 1024 * 1024 + 123);
  std::atomic<bool> pausing_{false};
};

TEST_P(AgainstServer, AFileReplacedBetweenPauseAndResumeIsNeverSpliced) {
  auto server = start_server();
  ASSERT_TRUE(server->running());
  for (std::size_t new_size : {v1.size() + 1024 * 1024 + 5, v1.size()}) {
    SCOPED_TRACE(new_size == v1.size() ? "the same size" : "another size");
    fs::remove_all(dir());
    put_file(v1, 1);
    serve_link(server->base_url() + "/file.bin", v1.size());
    pause_at(1024 * 1024);
    ASSERT_EQ(run().status, "paused");
    const auto kept = fs::file_size(part_file());
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, v1.size());

    const std::string v2 = make_content(new_size + 1).substr(1);
    put_file(v2, 2);
    serve_link(server->base_url() + "/file.bin", v2.size());
    auto s = run();
    EXPECT_EQ(s.status, "done") << s.error.value_or("");
    EXPECT_TRUE(read(final_file()) == v2) << "the installer is not the new version";
  }
}

TEST_P(AgainstServer, TheSameFileIsResumed) {
  auto server = start_server();
  put_file(v1, 1);
  serve_link(server->base_url() + "/file.bin", v1.size());
  pause_at(1024 * 1024);
  ASSERT_EQ(run().status, "paused");
  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_EQ(s.resign_count, 1u);
  EXPECT_TRUE(read(final_file()) == v1);
}

TEST_P(AgainstServer, ALinkWhoseSizeIsNotTheFilesStopsTheTransfer) {
  auto server = start_server();
  put_file(v1, 1);
  for (std::uint64_t link_total : {std::uint64_t{1024 * 1024}, v1.size() + 1}) {
    SCOPED_TRACE(link_total);
    serve_link(server->base_url() + "/file.bin", link_total);
    for (int start = 0; start < 2; ++start) {
      auto s = run();
      EXPECT_EQ(s.status, "error");
      EXPECT_EQ(s.error, std::optional<std::string>(kDisagree));
      EXPECT_FALSE(fs::exists(part_file()));
      EXPECT_FALSE(fs::exists(final_file()));
    }
  }
}

// A range at the partial file's end is answered 416: nginx states the file's size in it, Apache
// does not. Either way the whole partial file becomes the installer without being fetched again,
// also with a link that gives no size, with or without the validator of the answer that began it.
TEST_P(AgainstServer, AWholePartialFileFinishesOnA416) {
  auto server = start_server();
  put_file(v1, 1);
  for (bool validator : {false, true}) {
    SCOPED_TRACE(validator ? "its validator kept" : "no validator");
    fs::remove_all(dir());
    serve_link(server->base_url() + "/file.bin", 0);
    if (validator) {
      pause_at(1024 * 1024);
      ASSERT_EQ(run().status, "paused");
      ASSERT_TRUE(download::read_validator(part_file()));
    }
    write(part_file(), v1);  // the rest arrived, and a pause came after the last piece
    make_app();
    shell.clear();
    auto s = run();
    EXPECT_EQ(s.status, "done") << s.error.value_or("");
    EXPECT_EQ(s.received_bytes, v1.size());
    EXPECT_TRUE(read(final_file()) == v1);
    EXPECT_FALSE(started_over());
  }
}

TEST_P(AgainstServer, AServerThatIgnoresRangesIsDownloadedFromTheStart) {
  auto server = start_server(true);
  put_file(v1, 1);
  serve_link(server->base_url() + "/file.bin", v1.size());
  pause_at(1024 * 1024);
  ASSERT_EQ(run().status, "paused");
  shell.clear();
  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_TRUE(read(final_file()) == v1);
  EXPECT_TRUE(started_over());
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, AgainstServer,
                         ::testing::Values(Served{Server::nginx, false}, Served{Server::nginx, true},
                                           Served{Server::apache, false}, Served{Server::apache, true}),
                         name_of);

class AgainstServerTls : public AgainstServer {};

TEST_P(AgainstServerTls, RefusedCertificatesAreNamed) {
  const auto& cases = test::refused_certificate_texts();
  put_file(v1, 1);
  for (const auto& [leaf, text] : cases) {
    SCOPED_TRACE(text);
    auto refused = TestCa::shared().with_leaf(leaf);
    auto server = start_server(false, refused.get());
    ASSERT_TRUE(server->running());
    serve_link(server->base_url() + "/file.bin", v1.size());
    auto s = run();
    EXPECT_EQ(s.status, "error");
    EXPECT_EQ(s.error, std::optional<std::string>(text));
    EXPECT_FALSE(fs::exists(final_file()));
  }
}

INSTANTIATE_TEST_SUITE_P(Tls, AgainstServerTls, ::testing::Values(Served{Server::nginx, true}), name_of);

// Apache compresses what it is told to whatever the client accepts, and serves a file stored
// compressed with its encoding: neither is the installer, and nothing of it reaches the partial file.
class AgainstApache : public AgainstServer {};

TEST_P(AgainstApache, ACompressedAnswerIsNeverTakenForTheInstaller) {
  const std::string gzipped = v1.substr(0, 1024 * 1024 + 77);  // a stored object's bytes, as sent
  struct Case {
    const char* name;
    std::string path;
    std::uint64_t link_total;
    std::uint64_t kept;  // the partial file's bytes before: the first ones of `kept_of`
    bool with_validator;
    const std::string* kept_of;
  };
  const std::vector<Case> cases = {
      {"compressed on the fly", "/deflate/file.bin", v1.size(), 0, false, nullptr},
      {"compressed on the fly, on resume", "/deflate/file.bin", v1.size(), 1024 * 1024, true, &v1},
      {"stored compressed", "/file.bin.gz", gzipped.size(), 0, false, nullptr},
      {"stored compressed, a range of it", "/file.bin.gz", gzipped.size(), 1000, false, &gzipped},
  };
  Apache server(root(), WebServer::Options{GetParam().https});
  ASSERT_TRUE(server.running());
  put_file(v1, 1);
  put_file(gzipped, 1, "file.bin.gz");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    if (c.with_validator) {
      serve_link(server.base_url() + "/file.bin", v1.size());
      pause_at(c.kept);
      ASSERT_EQ(run().status, "paused");
      make_app();
    }
    if (c.kept_of) write(part_file(), c.kept_of->substr(0, c.kept));
    if (!c.with_validator) download::remove_validator(part_file());
    const auto validator_before = download::read_validator(part_file());
    serve_link(server.base_url() + c.path, c.link_total);
    for (int start = 0; start < 2; ++start) {
      auto s = run();
      EXPECT_EQ(s.status, "error");
      EXPECT_EQ(s.error,
                std::optional<std::string>(
                    "下载服务器以本应用无法使用的形式（gzip）发送了安装包，已停止下载，请稍后重试。"));
      EXPECT_FALSE(fs::exists(final_file()));
      if (c.kept_of) {
        EXPECT_TRUE(read(part_file()) == c.kept_of->substr(0, c.kept)) << "the partial file changed";
        EXPECT_EQ(s.received_bytes, c.kept);
      } else {
        EXPECT_FALSE(fs::exists(part_file()));
      }
      EXPECT_EQ(download::read_validator(part_file()), validator_before);
    }
  }
  // Every request said that only the file's own bytes will do.
  const auto logged = server.requests(1);
  ASSERT_FALSE(logged.empty());
  for (const auto& line : logged) EXPECT_NE(line.find("accept-encoding=identity"), std::string::npos) << line;

  // Once the link names the file as it is, the partial file is resumed.
  serve_link(server.base_url() + "/file.bin", v1.size());
  write(part_file(), v1.substr(0, 1024 * 1024));
  shell.clear();
  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_TRUE(read(final_file()) == v1);
  EXPECT_FALSE(started_over());
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, AgainstApache,
                         ::testing::Values(Served{Server::apache, false}, Served{Server::apache, true}),
                         name_of);

// Redirects as deployments send them, through nginx: each case a server of its own whose log
// shows every hop with the headers it got.
class ThroughRedirects : public AgainstServer {
 protected:
  // nginx serving root() with these locations.
  std::unique_ptr<Nginx> start_nginx(const std::string& locations) {
    auto server = std::make_unique<Nginx>(root(), WebServer::Options{GetParam().https}, locations);
    EXPECT_TRUE(server->running());
    return server;
  }
  // A location that answers 302 with `to` as it is written; nginx makes a path absolute unless
  // told otherwise.
  static std::string redirect(const std::string& from, const std::string& to, bool absolute = true) {
    return "    location = " + from + " {" + (absolute ? "" : " absolute_redirect off;") + " return 302 \"" +
           to + "\"; }\n";
  }
  // "STATUS METHOD URI" of each request in a server's log.
  static std::vector<std::string> hops(const WebServer& server, std::size_t at_least) {
    std::vector<std::string> out;
    for (const auto& line : server.requests(at_least)) out.push_back(line.substr(0, line.find(" range=")));
    return out;
  }
};

// A Location is resolved as libcurl and browsers resolve it: the file's own name as the server
// writes it (spaces, UTF-8), relative to the hop, with a query (sent) and a fragment (not sent).
TEST_P(ThroughRedirects, TheLocationIsResolvedAsLibcurlResolvesIt) {
  struct Case {
    const char* name;
    std::string locations;
    std::string from;
    std::string file;   // where the file is on the server
    std::string asked;  // the request that reached it
  };
  const std::vector<Case> cases = {
      {"a raw name, absolute", redirect("/dl", "/signed/installer a 名.dmg"), "/dl",
       "signed/installer a 名.dmg", "/signed/installer%20a%20%e5%90%8d.dmg"},
      {"a raw name, relative", redirect("/dl/start", "installer a 名.dmg", false), "/dl/start",
       "dl/installer a 名.dmg", "/dl/installer%20a%20%e5%90%8d.dmg"},
      {"a relative path", redirect("/a/b/dl", "../files/./game.dmg", false), "/a/b/dl", "a/files/game.dmg",
       "/a/files/game.dmg"},
      {"a query and a fragment", redirect("/dl", "/files/game.dmg?sig=a%2Fb&e=1#part"), "/dl",
       "files/game.dmg", "/files/game.dmg?sig=a%2Fb&e=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    fs::remove_all(root());
    fs::create_directories((root() / c.file).parent_path());
    put_file(v1, 1, c.file);
    auto server = start_nginx(c.locations);
    serve_link(server->base_url() + c.from, v1.size());
    auto s = run();
    EXPECT_EQ(s.status, "done") << s.error.value_or("");
    EXPECT_TRUE(read(final_file()) == v1);
    EXPECT_EQ(hops(*server, 2), (std::vector<std::string>{"302 GET " + c.from, "200 GET " + c.asked}));
  }
}

// Ten redirects are followed. An eleventh ends the download with a text of its own, the partial
// file kept, and every hop was asked for the same range.
TEST_P(ThroughRedirects, TenRedirectsAreFollowedAndAnEleventhEndsTheDownload) {
  put_file(v1, 1);
  for (int redirects : {10, 11}) {
    SCOPED_TRACE(redirects);
    std::string locations;
    for (int i = 0; i < redirects; ++i)
      locations += redirect("/hop" + std::to_string(i),
                            i + 1 < redirects ? "/hop" + std::to_string(i + 1) : std::string("/file.bin"));
    auto server = start_nginx(locations);
    serve_link(server->base_url() + "/hop0", v1.size());
    fs::remove_all(dir());
    write(part_file(), v1.substr(0, 1000));
    const auto expected = static_cast<std::size_t>(redirects) + (redirects == 10 ? 1 : 0);
    for (int start = 0; start < (redirects == 10 ? 1 : 2); ++start) {
      auto s = run();
      if (redirects == 10) {
        EXPECT_EQ(s.status, "done") << s.error.value_or("");
        EXPECT_TRUE(read(final_file()) == v1);
        continue;
      }
      EXPECT_EQ(s.status, "error");
      EXPECT_EQ(s.error, std::optional<std::string>(kTooManyRedirects));
      EXPECT_EQ(s.received_bytes, 1000u);
      EXPECT_EQ(s.bytes_per_second, 0u);
      EXPECT_EQ(read(part_file()), v1.substr(0, 1000));
      EXPECT_FALSE(fs::exists(final_file()));
    }
    const auto logged = server->requests(expected);
    EXPECT_GE(logged.size(), expected) << server->log();
    for (std::size_t i = 0; i < std::min(expected, logged.size()); ++i) {
      const bool file = i == static_cast<std::size_t>(redirects);
      EXPECT_EQ(logged[i].substr(0, logged[i].find(" range=")),
                file ? "206 GET /file.bin" : "302 GET /hop" + std::to_string(i));
      EXPECT_NE(logged[i].find(" range=bytes=1000- "), std::string::npos) << logged[i];
    }
  }
}

// A resume that goes from the service's own origin through two other hosts: every hop is asked
// for the same range of the same version (Range and If-Range), and none gets the session's token
// or the device's id, which only the link request carries.
TEST_P(ThroughRedirects, EveryHopOfAResumeAsksForTheSameRangeAndNoneGetsTheSession) {
  put_file(v1, 1);
  auto files = start_nginx("");
  auto cdn = start_nginx(redirect("/signed", files->base_url() + "/file.bin?sig=1"));
  service.on("GET", "/files/installer",
             Reply::json(302, "").with_header("Location", cdn->base_url() + "/signed"));
  serve_link(service.base_url() + "/files/installer", v1.size());
  pause_at(1024 * 1024);
  ASSERT_EQ(run().status, "paused");
  const auto offset = fs::file_size(part_file());
  const auto validator = download::read_validator(part_file());
  ASSERT_TRUE(validator);
  ASSERT_FALSE(validator->if_range().empty());
  shell.clear();

  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_TRUE(read(final_file()) == v1);
  EXPECT_FALSE(started_over());
  const std::string range = "bytes=" + std::to_string(offset) + "-";
  const auto at_service = service.requests("/files/installer");
  ASSERT_EQ(at_service.size(), 2u);
  EXPECT_EQ(at_service[1].header("range"), range);
  EXPECT_EQ(at_service[1].header("if-range"), validator->if_range());
  for (const auto& r : at_service) {
    EXPECT_FALSE(r.header("authorization"));
    EXPECT_FALSE(r.header(api::kDeviceHeader));
  }
  EXPECT_EQ(service.requests("/api/app/installer").at(1).header(api::kDeviceHeader), "dev-1");
  const std::string resumed = " range=" + range + " if-range=" + validator->if_range() + " ";
  for (const Nginx* server : {cdn.get(), files.get()}) {
    const auto logged = server->requests(2);
    ASSERT_EQ(logged.size(), 2u) << server->log();
    EXPECT_NE(logged[1].find(resumed), std::string::npos) << logged[1];
    for (const auto& line : logged) EXPECT_TRUE(line.ends_with(" authorization= device=")) << line;
  }
}

// nginx sends `return 302 "";` as "Location: " with a page of its own. That 3xx is the answer, on
// the first hop and after a redirect, with or without a size in the link: nothing is asked of the
// folder it would resolve to, whose page is no installer, and a partial file stays as it was.
TEST_P(ThroughRedirects, AnEmptyLocationIsTheAnswer) {
  struct Chain {
    std::string from;
    std::string locations;
    std::vector<std::string> hops;
  };
  const std::string empty = redirect("/dl/start.dmg", "");
  const std::vector<Chain> chains = {
      {"/dl/start.dmg", empty, {"302 GET /dl/start.dmg"}},
      {"/go", empty + redirect("/go", "/dl/start.dmg"), {"302 GET /go", "302 GET /dl/start.dmg"}},
  };
  write(root() / "dl" / "index.html", "<html>index of /dl/</html>");
  const std::string head = v1.substr(0, 1000);
  for (const auto& chain : chains) {
    auto server = start_nginx(chain.locations);
    std::vector<std::string> expected;
    for (std::uint64_t total : {std::uint64_t{v1.size()}, std::uint64_t{0}}) {
      for (bool partial : {false, true}) {
        SCOPED_TRACE(chain.from + ", totalBytes " + std::to_string(total) + (partial ? ", resumed" : ""));
        fs::remove_all(dir());
        if (partial) write(part_file(), head);
        serve_link(server->base_url() + chain.from, total);
        auto s = run();
        EXPECT_EQ(s.status, "error");
        EXPECT_EQ(s.error, std::optional<std::string>("下载地址返回 HTTP 302。链接可能已过期，请重试。"));
        EXPECT_FALSE(fs::exists(final_file()));
        EXPECT_TRUE(partial ? read(part_file()) == head : !fs::exists(part_file()));
        expected.insert(expected.end(), chain.hops.begin(), chain.hops.end());
      }
    }
    EXPECT_EQ(hops(*server, expected.size()), expected) << server->log();
  }
}

INSTANTIATE_TEST_SUITE_P(Tls, ThroughRedirects, ::testing::Values(Served{Server::nginx, true}), name_of);

}  // namespace
}  // namespace ovix::test
