// The installer transfer against a fake service and a faulty download host on 127.0.0.1.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

#include "download_fixture.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "support/proxy_failures.hpp"

namespace ovix::test {
namespace {

constexpr const char* kInterrupted = "下载中断，请检查网络后点继续。已下载的部分会保留。";
constexpr const char* kNoLink = "无法获取下载地址。";
constexpr const char* kWrongRange = "下载地址返回的数据位置不对，已保留进度，请稍后点继续重试。";

// One progress push: bytes on disk, speed, time left.
struct Figures {
  std::uint64_t received, speed;
  std::optional<std::uint64_t> eta;
  bool operator==(const Figures&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Figures& f) {
    return out << "{" << f.received << ", " << f.speed << " B/s, eta "
               << (f.eta ? std::to_string(*f.eta) : "null") << "}";
  }
};

class Transfer : public DownloadTest {
 protected:
  const std::string content = make_content(3 * 1024 * 1024 + 123);
  DownloadHost host{content};
};

TEST_F(Transfer, FreshDownloadIsByteExactAndReported) {
  serve_link(host.url(), content.size());
  auto s = run();

  EXPECT_EQ(s.status, "done");
  EXPECT_EQ(s.received_bytes, content.size());
  EXPECT_EQ(s.total_bytes, content.size());
  EXPECT_EQ(s.eta_seconds, std::optional<std::uint64_t>(0));
  EXPECT_EQ(s.file_path, std::optional<std::string>(final_file().string()));
  EXPECT_EQ(s.resign_count, 0u);
  EXPECT_EQ(crypto::sha256_hex(read(final_file())), crypto::sha256_hex(content));
  EXPECT_FALSE(fs::exists(part_file()));
  EXPECT_EQ(statuses(), (std::vector<std::string>{"requesting", "downloading", "verifying", "done"}));

  auto link_req = service.requests("/api/app/installer");
  ASSERT_EQ(link_req.size(), 1u);
  EXPECT_EQ(link_req[0].header("authorization"), std::optional<std::string>("Bearer tok-1"));
  EXPECT_EQ(link_req[0].header("x-ovix-device"), std::optional<std::string>("dev-1"));
  ASSERT_EQ(host.requests().size(), 1u);
  EXPECT_FALSE(host.requests()[0].range);
  EXPECT_EQ(telemetry_count("installer_done", 1), 1u);
  EXPECT_EQ(telemetry_count("installer_start", 1), 1u);
}

TEST_F(Transfer, ResumesByteExactAfterSeveralInterruptions) {
  serve_link(host.url(), content.size());
  host.push(HostFault::drop(700000));
  host.push(HostFault::drop(900001));
  host.push(HostFault::ignore_range());  // one server forgets the range: start over
  host.push(HostFault::drop(1200000));

  auto s = run();
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.received_bytes, 700000u);
  EXPECT_EQ(s.error, std::optional<std::string>("下载不完整（0 / 3 MB），已保留进度，点继续可接着下。"));
  EXPECT_EQ(fs::file_size(part_file()), 700000u);
  EXPECT_EQ(s.resign_count, 0u);

  s = run();
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.received_bytes, 1600001u);
  EXPECT_EQ(s.resign_count, 1u);

  shell.clear();
  s = run();  // 200 to the range request: rewritten from the first byte
  EXPECT_EQ(s.status, "done");
  EXPECT_EQ(s.resign_count, 2u);
  bool saw_restart = false;
  for (const auto& p : pushed()) saw_restart |= p.status == "downloading" && p.received == 0;
  EXPECT_TRUE(saw_restart);

  fs::remove(final_file());
  s = run();
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.resign_count, 0u);
  s = run();
  EXPECT_EQ(s.status, "done");
  EXPECT_EQ(s.resign_count, 1u);
  EXPECT_EQ(crypto::sha256_hex(read(final_file())), crypto::sha256_hex(content));

  auto reqs = host.requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_FALSE(reqs[0].range);
  EXPECT_EQ(reqs[1].range, std::optional<std::string>("bytes=700000-"));
  EXPECT_EQ(reqs[2].range, std::optional<std::string>("bytes=1600001-"));
  EXPECT_FALSE(reqs[3].range);
  EXPECT_EQ(reqs[4].range, std::optional<std::string>("bytes=1200000-"));
  // Fresh starts only: the first and the one after the final file was removed.
  EXPECT_EQ(telemetry_count("installer_done", 2), 2u);
  EXPECT_EQ(telemetry_count("installer_start", 2), 2u);
}

TEST_F(Transfer, FaultyAnswersToARangeRequestKeepThePartialFile) {
  struct Case {
    const char* name;
    HostFault fault;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"wrong Content-Range", HostFault::wrong_range(), kWrongRange},
      {"range not satisfiable", HostFault::answer(416), "下载地址返回 HTTP 416。链接可能已过期，请重试。"},
      {"expired link", HostFault::answer(403), "下载地址返回 HTTP 403。链接可能已过期，请重试。"},
  };
  serve_link(host.url(), content.size());
  const std::string head = content.substr(0, 1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(part_file(), head);
    host.push(c.fault);
    auto s = run();
    EXPECT_EQ(s.status, "error");
    EXPECT_EQ(s.error, std::optional<std::string>(c.error));
    EXPECT_EQ(read(part_file()), head);
  }
  // A 416 that states no size is checked by asking for the partial file's last byte: the file goes
  // on past it, so the 416 stands.
  for (const auto& r : host.requests())
    EXPECT_TRUE(r.range == "bytes=1000-" || r.range == "bytes=999-999") << r.range.value_or("(none)");
  // A correct answer then completes the same partial file.
  EXPECT_EQ(run().status, "done");
  EXPECT_EQ(read(final_file()), content);
}

TEST_F(Transfer, UnknownSizeAndABrokenConnectionIsAnInterruptionNotDone) {
  serve_link(host.url(), 0);
  host.set_chunked(true);
  host.push(HostFault::drop(500000));
  auto s = run();
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.error, std::optional<std::string>(kInterrupted));
  EXPECT_EQ(s.received_bytes, 500000u);
  EXPECT_EQ(s.total_bytes, 0u);
  EXPECT_FALSE(fs::exists(final_file()));
  EXPECT_EQ(fs::file_size(part_file()), 500000u);

  // The resumed answer names the total in its Content-Range.
  host.set_chunked(false);
  s = run();
  EXPECT_EQ(s.status, "done");
  EXPECT_EQ(s.total_bytes, content.size());
  EXPECT_EQ(read(final_file()), content);
}

TEST_F(Transfer, TotalFromContentLengthWhenTheLinkGivesNone) {
  serve_link(host.url(), 0);
  host.push(HostFault::drop(100000));
  auto s = run();
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.total_bytes, content.size());
  EXPECT_EQ(s.error, std::optional<std::string>("下载不完整（0 / 3 MB），已保留进度，点继续可接着下。"));
}

TEST_F(Transfer, SilentConnectionCountsAsInterruptedAndResumes) {
  make_app({}, {500ms, 1024 * 1024, {}});
  serve_link(host.url(), content.size());
  host.push(HostFault::stall(300000));
  auto started = std::chrono::steady_clock::now();
  auto s = run();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.received_bytes, 300000u);
  EXPECT_EQ(run().status, "done");
  EXPECT_EQ(read(final_file()), content);
}

TEST_F(Transfer, PauseAndCancelWorkWhileTheConnectionStalls) {
  serve_link(host.url(), content.size());
  std::uint64_t reached = 0;
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "pause");
    host.push(HostFault::stall(200000));
    reached += 200000;
    std::thread task([&] { download::start(app); });
    ASSERT_TRUE(wait_state([&](const DownloadState& s) { return s.received_bytes >= reached; }));
    auto asked = std::chrono::steady_clock::now();
    if (cancel)
      downloads().cancel(app);
    else
      downloads().pause();
    task.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    auto s = downloads().state();
    if (cancel) {
      EXPECT_EQ(s, DownloadState{});
      EXPECT_FALSE(fs::exists(part_file()));
    } else {
      EXPECT_EQ(s.status, "paused");
      EXPECT_EQ(s.bytes_per_second, 0u);
      EXPECT_FALSE(s.eta_seconds);
      EXPECT_EQ(fs::file_size(part_file()), 200000u);
    }
  }
}

TEST_F(Transfer, PauseMidTransferKeepsExactlyTheBytesReportedAndResumesFromThem) {
  serve_link(host.url(), content.size());
  host.set_pacing(48 * 1024, 15ms);  // far less than a megabyte between two progress reports
  // Every progress report counts only bytes already in the partial file.
  std::mutex mu;
  std::vector<std::string> ahead;
  shell.set_observer([&](const std::string&, const std::string& payload) {
    auto p = read_pushed(payload);
    std::error_code ec;
    const auto on_disk = fs::file_size(part_file(), ec);
    if (p.status == "downloading" && !ec && p.received > on_disk) {
      std::lock_guard lock(mu);
      ahead.push_back(std::to_string(p.received) + " reported, " + std::to_string(on_disk) + " on disk");
    }
  });

  std::thread task([&] { download::start(app); });
  ASSERT_TRUE(wait_state([](const DownloadState& s) { return s.received_bytes >= 1024 * 1024; }));
  std::this_thread::sleep_for(100ms);  // bytes have arrived since that report that none counts yet
  downloads().pause();
  task.join();
  auto s = downloads().state();
  ASSERT_EQ(s.status, "paused");
  const auto kept = fs::file_size(part_file());
  EXPECT_EQ(s.received_bytes, kept);
  EXPECT_GT(kept, 1024u * 1024u);
  EXPECT_LT(kept, content.size());
  EXPECT_TRUE(read(part_file()) == content.substr(0, kept))
      << "the partial file is not the installer's start";

  s = run();
  EXPECT_EQ(s.status, "done");
  EXPECT_EQ(s.resign_count, 1u);
  EXPECT_EQ(host.requests().back().range, std::optional<std::string>("bytes=" + std::to_string(kept) + "-"));
  EXPECT_EQ(crypto::sha256_hex(read(final_file())), crypto::sha256_hex(content));
  shell.set_observer({});
  EXPECT_TRUE(ahead.empty()) << ahead.front();
}

TEST_F(Transfer, StartWhileRunningDoesNothing) {
  serve_link(host.url(), content.size());
  host.push(HostFault::stall(1000));
  std::thread task([&] { download::start(app); });
  ASSERT_TRUE(wait_state([](const DownloadState& s) { return s.received_bytes >= 1000; }));
  std::this_thread::sleep_for(50ms);  // the emission of that change
  const auto events = shell.events().size();
  download::start(app);  // returns at once
  EXPECT_EQ(shell.events().size(), events);
  EXPECT_EQ(service.count("/api/app/installer"), 1u);
  downloads().pause();
  task.join();
  EXPECT_EQ(downloads().state().status, "paused");
}

TEST_F(Transfer, ProgressIsThrottledButStateChangesAreNot) {
  serve_link(host.url(), content.size());
  host.set_pacing(128 * 1024, 50ms);  // 25 pieces over about 1.2 s
  auto s = run();
  ASSERT_EQ(s.status, "done");
  auto pushed = shell.payloads(std::string(events::kPushDownload.name));
  auto times = shell.times();
  ASSERT_EQ(pushed.size(), times.size());
  std::vector<std::size_t> progress;
  for (std::size_t i = 0; i < pushed.size(); ++i) {
    auto p = read_pushed(pushed[i]);
    if (p.status == "downloading" && i > 0 && read_pushed(pushed[i - 1]).status == "downloading")
      progress.push_back(i);
  }
  // At most one progress emission every 250 ms, counted from any emission before it.
  ASSERT_GE(progress.size(), 3u);
  ASSERT_LE(progress.size(), 6u);
  for (std::size_t i : progress) EXPECT_GE(times[i] - times[i - 1], 245ms) << i;
  EXPECT_EQ(statuses().back(), "done");
  // Progress carries a speed and an estimate (not the last piece: nothing is left to wait for).
  bool estimated = false;
  for (std::size_t i : progress) {
    auto p = read_pushed(pushed[i]);
    estimated |= p.speed > 0 && !p.eta_null && p.received < p.total;
  }
  EXPECT_TRUE(estimated);
}

// Speed and time left come from every piece as it arrives, on the download's own clock, which
// here moves only between two pieces of the host: each case lists the time before each piece.
TEST_F(Transfer, SpeedAndTimeLeftFollowEachPiece) {
  struct Case {
    const char* name;
    std::vector<int> gaps_ms;
    std::vector<Figures> want;  // the progress pushed, one per piece unless throttled
  };
  using E = std::optional<std::uint64_t>;
  const std::vector<Case> cases = {
      {"a second apart",
       {1000, 1000, 1000, 1000, 1000, 1000},
       {{1000, 0, {}},
        {2000, 1000, E(4)},
        {3000, 1000, E(3)},
        {4000, 1000, E(2)},
        {5000, 1000, E(1)},
        {6000, 1000, {}}}},
      // A sample exactly 3 s old still counts.
      {"3 s apart",
       {3000, 3000, 3000, 3000, 3000, 3000},
       {{1000, 0, {}},
        {2000, 333, E(12)},
        {3000, 333, E(9)},
        {4000, 333, E(6)},
        {5000, 333, E(3)},
        {6000, 333, {}}}},
      {"3.3 s apart",
       {3300, 3300, 3300, 3300, 3300, 3300},
       {{1000, 0, {}}, {2000, 0, {}}, {3000, 0, {}}, {4000, 0, {}}, {5000, 0, {}}, {6000, 0, {}}}},
      // The second piece follows at once (not pushed: throttled); the third comes 3.05 s after the
      // first and 2.95 s after the second, so the second's sample gives its speed.
      {"two pieces close together, then 2.95 s",
       {1000, 100, 2950, 1000, 1000, 1000},
       {{1000, 0, {}}, {3000, 338, E(8)}, {4000, 1000, E(2)}, {5000, 1000, E(1)}, {6000, 1000, {}}}},
  };
  const std::string small = make_content(6000);
  DownloadHost paced{small};
  paced.set_pacing(1000, 0ms);
  serve_link(paced.url(), small.size());

  const auto base = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> elapsed_ms{0};
  download::Tuning tuning;
  tuning.clock = [&] { return base + std::chrono::milliseconds(elapsed_ms.load()); };
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t taken = 0;
  const std::vector<int>* gaps = nullptr;
  download::Hooks hooks;
  // The clock moves on as a piece arrives, on the transfer's own thread: a poll of the transfer
  // between two pieces sees the time of the last one, never that of one still on its way.
  hooks.before_piece = [&](std::uint64_t n) {
    if (n % 1000 == 0) elapsed_ms += gaps->at(n / 1000);
  };
  hooks.after_piece = [&](std::uint64_t n) {
    std::lock_guard lock(mu);
    taken = n;
    cv.notify_all();
  };
  std::atomic<bool> lost{false};
  // A piece is sent once the transfer has taken every byte sent before, so each arrives alone.
  paced.set_before_piece([&](std::uint64_t sent) {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, 5s, [&] { return taken >= sent; })) lost = true;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    taken = 0;
    gaps = &c.gaps_ms;
    make_app(hooks, tuning);
    shell.clear();
    ASSERT_EQ(run().status, "done");
    EXPECT_FALSE(lost.exchange(false));
    std::vector<Figures> got;
    for (const auto& p : pushed())
      if (p.status == "downloading" && p.received > 0) got.push_back({p.received, p.speed, p.eta});
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(Transfer, APartialFileLongerThanTheInstallerIsStartedOver) {
  serve_link(host.url(), content.size());
  write(part_file(), content + "left over from something else");
  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_EQ(s.resign_count, 0u);
  EXPECT_EQ(crypto::sha256_hex(read(final_file())), crypto::sha256_hex(content));
  ASSERT_EQ(host.requests().size(), 1u);
  EXPECT_FALSE(host.requests()[0].range);
}

TEST_F(Transfer, AlreadyCompleteFileAsksNothing) {
  serve_link(host.url(), content.size());
  write(final_file(), content);
  // What a stop between the installer's rename and the end left of its partial file.
  const fs::path validator = dir() / "game.dmg.part.validator";
  write(validator, R"({"etag":"\"v1\"","lastModified":"","total":3145851})");
  auto s = run();
  EXPECT_EQ(s.status, "done");
  EXPECT_EQ(s.received_bytes, content.size());
  EXPECT_TRUE(host.requests().empty());
  EXPECT_FALSE(fs::exists(validator));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(telemetry().empty());

  // A partial file beside it is left alone, with its validator.
  write(part_file(), content.substr(0, 1000));
  write(validator, R"({"etag":"\"v1\"","lastModified":"","total":3145851})");
  EXPECT_EQ(run().status, "done");
  EXPECT_TRUE(fs::exists(part_file()));
  EXPECT_TRUE(fs::exists(validator));
}

// Only the file's own bytes are the installer: an answer in any other encoding (a compressed one,
// whatever the request said it accepts) is neither written nor appended, and the user is told why;
// the partial file then resumes once the server sends the bytes as they are.
TEST_F(Transfer, AnEncodedAnswerIsNeverWrittenOrAppended) {
  constexpr const char* kEncoded =
      "下载服务器以本应用无法使用的形式（{}）发送了安装包，已停止下载，请稍后重试。";
  const struct Case {
    std::string sent;
    std::optional<std::string> shown;  // none: the bytes are the file's own
  } cases[] = {
      {"gzip", "gzip"},
      {"  br ", "br"},
      {"gzip, identity", "gzip, identity"},
      {"x-\x01gz\x7fip\xc2\x85", "x-gzip"},
      {std::string(40, 'z'), std::string(32, 'z')},
      {"\xe5\x8e\x8b\xe7\xbc\xa9 \xff", "\xe5\x8e\x8b\xe7\xbc\xa9 \xef\xbf\xbd"},
      {"identity", std::nullopt},
      {"Identity", std::nullopt},
  };
  serve_link(host.url(), content.size());
  const std::string head = content.substr(0, 1000);
  for (const auto& c : cases) {
    for (bool resuming : {false, true}) {
      SCOPED_TRACE(c.sent + (resuming ? ", on resume" : ", fresh"));
      fs::remove_all(dir());
      if (resuming) write(part_file(), head);
      host.set_content_encoding(c.sent);
      auto s = run();
      host.set_content_encoding("");
      EXPECT_EQ(host.requests().back().accept_encoding, std::optional<std::string>("identity"));
      if (!c.shown) {
        EXPECT_EQ(s.status, "done") << s.error.value_or("");
        EXPECT_TRUE(read(final_file()) == content);
        continue;
      }
      EXPECT_EQ(s.status, "error");
      EXPECT_EQ(s.error, text::fill(kEncoded, {*c.shown}));
      EXPECT_EQ(s.received_bytes, resuming ? head.size() : 0u);
      EXPECT_FALSE(fs::exists(final_file()));
      if (resuming) {
        EXPECT_TRUE(read(part_file()) == head) << "the partial file changed";
      } else {
        EXPECT_FALSE(fs::exists(part_file()));
      }
      EXPECT_FALSE(fs::exists(dir() / "game.dmg.part.validator"));
    }
  }
  fs::remove_all(dir());
  write(part_file(), head);
  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_EQ(host.requests().back().range, std::optional<std::string>("bytes=1000-"));
  EXPECT_TRUE(read(final_file()) == content);
}

TEST_F(Transfer, RedirectsAreFollowedOnlyToAllowedAddresses) {
  serve_link(host.base_url() + "/start", content.size());
  host.push(HostFault::redirect("/file.bin"));
  EXPECT_EQ(run().status, "done");

  fs::remove(final_file());
  host.push(HostFault::redirect("http://example.com/file.bin"));
  host.push(HostFault::redirect("ftp://127.0.0.1/file.bin"));
  for (int i = 0; i < 2; ++i) {
    auto s = run();
    EXPECT_EQ(s.status, "error");
    EXPECT_EQ(s.error, std::optional<std::string>(kNoLink));
  }
  EXPECT_EQ(host.requests().size(), 4u);  // nothing went past the refused hops
}

// A 3xx whose Location is empty or only white space names no address: it is the answer, as a 3xx
// without a Location is, on the first hop and after a redirect, and the partial file stays.
TEST_F(Transfer, ABlankLocationIsTheAnswer) {
  struct Case {
    const char* name;
    std::vector<HostFault> hops;
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases = {
      {"no Location", {HostFault::answer(302)}, {"/start"}},
      {"an empty Location", {HostFault::redirect("")}, {"/start"}},
      {"white space only", {HostFault::redirect(" \t\v ")}, {"/start"}},
      {"empty after a redirect",
       {HostFault::redirect("/next"), HostFault::redirect("")},
       {"/start", "/next"}},
  };
  const std::string head = content.substr(0, 1000);
  for (const auto& c : cases) {
    for (std::uint64_t total : {std::uint64_t{content.size()}, std::uint64_t{0}}) {
      SCOPED_TRACE(std::string(c.name) + ", totalBytes " + std::to_string(total));
      serve_link(host.base_url() + "/start", total);
      fs::remove_all(dir());
      write(part_file(), head);
      const auto before = host.requests().size();
      for (const auto& hop : c.hops) host.push(hop);
      auto s = run();
      EXPECT_EQ(s.status, "error");
      EXPECT_EQ(s.error, std::optional<std::string>("下载地址返回 HTTP 302。链接可能已过期，请重试。"));
      EXPECT_EQ(s.received_bytes, head.size());
      EXPECT_TRUE(read(part_file()) == head);
      EXPECT_FALSE(fs::exists(final_file()));
      std::vector<std::string> asked;
      const auto requests = host.requests();
      for (auto r = requests.begin() + static_cast<std::ptrdiff_t>(before); r != requests.end(); ++r)
        asked.push_back(r->path);
      EXPECT_EQ(asked, c.asked);
    }
  }
}

TEST_F(Transfer, LinkFailures) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  auto link = [&](const std::string& url, const std::string& name) {
    return R"({"ok":true,"installer":{"url":")" + url + R"(","expiresAt":1,"ttlSeconds":2,"fileName":")" +
           name + R"(","totalBytes":0,"displayName":"G"}})";
  };
  const std::vector<Case> cases = {
      {"not JSON", "<html>502</html>", kNoLink},
      {"no link, service text", R"({"ok":false,"error":"安装包暂未开放"})", "安装包暂未开放"},
      {"no link, no text", R"({"ok":false})", kNoLink},
      {"repeated key", R"({"ok":true,"ok":true})", kNoLink},
      {"slash in name", link(host.url(), "../game.dmg"), kNoLink},
      {"dots", link(host.url(), ".."), kNoLink},
      {"empty name", link(host.url(), ""), kNoLink},
      {"control character", link(host.url(), "game\\u0007.dmg"), kNoLink},
      {"C1 control character", link(host.url(), "game\\u0085.dmg"), kNoLink},
      {"plain http elsewhere", link("http://example.com/file.bin", "g.dmg"), kNoLink},
      {"other scheme", link("file:///etc/passwd", "g.dmg"), kNoLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.on("GET", "/api/app/installer", Reply::json(200, c.body));
    auto s = run();
    EXPECT_EQ(s.status, "error");
    EXPECT_EQ(s.error, std::optional<std::string>(c.error));
  }
  EXPECT_TRUE(host.requests().empty());
  EXPECT_FALSE(fs::exists(dir()));

  // "ok" false with a link is still a link.
  service.on(
      "GET", "/api/app/installer",
      Reply::json(
          500,
          R"({"ok":false,"installer":{"url":")" + host.url() +
              R"(","expiresAt":1,"ttlSeconds":2,"fileName":"g.dmg","totalBytes":0,"displayName":"G"}})"));
  EXPECT_EQ(run().status, "done");
  EXPECT_EQ(read(final_file("g.dmg")), content);
}

TEST_F(Transfer, FileSystemFailuresAreReported) {
  serve_link(host.url(), content.size());
  fs::create_directories(part_file());  // the partial file's name is taken by a folder
  auto s = run();
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.error, std::optional<std::string>("无法写入下载文件：Is a directory"));
  fs::remove_all(dir());
  write(tmp.path() / "data" / "downloads", "not a folder");
  std::vector<std::string> warnings;
  {
    ScopedLogSink sink([&](log::Level level, std::string_view target, std::string_view message) {
      if (level == log::Level::warn) warnings.push_back(std::string(target) + " " + std::string(message));
    });
    s = run();
  }
  EXPECT_EQ(s.status, "error");
  ASSERT_TRUE(s.error);
  EXPECT_FALSE(s.error->empty());
  EXPECT_EQ(host.requests().size(), 1u);  // the second start never got that far
  // Only the folder failure is a failure of the task itself, logged with the system's text.
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"ovix_lib::download [OVIX] 下载结束（异常路径）：" + *s.error}));
}

TEST_F(Transfer, UnreachableHostIsAnInterruption) {
  std::string url;
  {
    DownloadHost gone{"x"};
    url = gone.url();
  }  // nothing listens there any more
  serve_link(url, content.size());
  write(part_file(), "abc");
  auto s = run();
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.error, std::optional<std::string>(kInterrupted));
  EXPECT_EQ(s.received_bytes, 3u);
  EXPECT_EQ(read(part_file()), "abc");
}

// A refused certificate ends the link request and the file request with a text that names it,
// not with one that sends the user to check the network.
TEST_F(Transfer, ARefusedCertificateIsNamed) {
  const auto& cases = test::refused_certificate_texts();
  write(part_file(), "abc");
  for (const auto& [leaf, text] : cases) {
    SCOPED_TRACE(text);
    auto refused_ca = TestCa::shared().with_leaf(leaf);
    FakeServer refused(FakeServer::Mode::https, refused_ca.get());
    serve_link(refused.base_url() + "/file.bin", content.size());
    auto s = run();
    EXPECT_EQ(s.status, "error");
    EXPECT_EQ(s.error, std::optional<std::string>(text)) << "file request";
    EXPECT_EQ(read(part_file()), "abc");

    ctx->settings.api_base = refused.base_url();
    s = run();
    EXPECT_EQ(s.error, std::optional<std::string>(text)) << "link request";
    ctx->settings.api_base = service.base_url();
    EXPECT_TRUE(refused.requests().empty());
  }
}

// The link and the file each go the way the system's proxy settings say, asked again at each hop
// to another host: here the file's first host is reached directly and redirects to the
// installer's host, which only the proxy reaches.
TEST_F(Transfer, EachHopGoesTheWayTheProxySettingsSay) {
  test::Tinyproxy proxy;
  DownloadHost first{"unused"};
  const std::string installer_host = host.base_url();
  auto routes = std::make_shared<test::ProxyRoutes>([&](const std::string& url) -> std::vector<std::string> {
    if (url.rfind(first.base_url(), 0) == 0) return {"direct://"};
    return {proxy.url()};
  });
  ctx->settings.proxy = routes->resolver();
  serve_link(first.base_url() + "/start", content.size());
  first.push(HostFault::redirect(installer_host + "/file.bin"));

  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_EQ(read(final_file()), content);
  const auto through = proxy.requests();
  ASSERT_EQ(through.size(), 2u) << proxy.log();  // the link and the file
  EXPECT_EQ(through[0], "CONNECT 127.0.0.1:" + std::to_string(service.port()) + " HTTP/1.1");
  EXPECT_EQ(through[1], "GET " + installer_host + "/file.bin HTTP/1.1");
  const auto asked = routes->asked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), first.base_url() + "/start"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), installer_host + "/file.bin"), asked.end());
}

// A proxy that fails ends the link request and the file request with a text that names it.
TEST_F(Transfer, AFailingProxyIsNamed) {
  test::ProxyFailures failures;
  FakeServer file_host;
  write(part_file(), "abc");
  serve_link(file_host.base_url() + "/file.bin", content.size());
  for (const auto& c : failures.cases()) {
    SCOPED_TRACE(c.what);
    const std::string service_base = service.base_url();
    ctx->settings.proxy =
        std::make_shared<test::ProxyRoutes>([&](const std::string& url) {
          return std::vector<std::string>{url.rfind(service_base, 0) == 0 ? "direct://" : c.proxy};
        })->resolver();
    auto s = run();
    EXPECT_EQ(s.status, "error");
    EXPECT_EQ(s.error, std::optional<std::string>(c.text)) << "file request";
    EXPECT_EQ(read(part_file()), "abc");

    ctx->settings.proxy = c.resolver;
    s = run();
    EXPECT_EQ(s.error, std::optional<std::string>(c.text)) << "link request";
  }
  EXPECT_TRUE(file_host.requests().empty());
}

TEST_F(Transfer, NotSignedIn) {
  app.state<session::Store>().clear_session();
  auto s = run();
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.error, std::optional<std::string>("请先登录后再下载。"));
  EXPECT_EQ(service.count("/api/app/installer"), 0u);
}

}  // namespace
}  // namespace ovix::test
