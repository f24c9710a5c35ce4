// What a resume may append to: only the version of the file that began the partial file, only
// when the link and the server agree on its size, and a partial file is whole only when its own
// answer said so.
#include "download/validator.hpp"
#include "download_fixture.hpp"
#include "platform/fs.hpp"

namespace ovix::test {
namespace {

constexpr const char* kDisagree = "下载链接标明的大小与服务器上的文件不一致，已停止下载，请稍后重试。";

class Resume : public DownloadTest {
 protected:
  // The first `kept` bytes of `file` in the partial file, as an interrupted transfer leaves them.
  void interrupt_at(const HostFile& file, std::uint64_t kept) {
    host.set_file(file);
    serve_link(host.url(), file.content.size());
    host.push(HostFault::drop(kept));
    ASSERT_EQ(run().status, "error");
    ASSERT_EQ(fs::file_size(part_file()), kept);
  }
  fs::path validator_file() const { return dir() / "game.dmg.part.validator"; }

  const HostFile old_file{make_content(3 * 1024 * 1024 + 123), "\"v1\"", "Mon, 01 Dec 2025 08:00:00 GMT"};
  DownloadHost host{old_file.content};
};

// Pause at 1 MB, a new version goes on the server, resume: the download holds the new version
// whole, never the old one's head and the new one's tail.
TEST_F(Resume, AFileReplacedBetweenPauseAndResumeIsFetchedAnew) {
  struct Case {
    const char* name;
    std::size_t new_size;
    bool etag;              // the server sends an ETag (else only Last-Modified)
    bool honours_if_range;  // else it serves the range of whatever it holds now
  };
  const std::vector<Case> cases = {
      {"another size", 4 * 1024 * 1024 + 7, true, true},
      {"the same size", old_file.content.size(), true, true},
      {"only Last-Modified", old_file.content.size(), false, true},
      {"If-Range ignored", old_file.content.size(), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    HostFile before = old_file;
    if (!c.etag) before.etag.clear();
    interrupt_at(before, 1024 * 1024);

    std::string newer = make_content(c.new_size + 1).substr(1);  // differs at every byte
    host.set_file({newer, c.etag ? "\"v2\"" : "", "Tue, 02 Dec 2025 08:00:00 GMT"});
    host.set_honour_if_range(c.honours_if_range);
    serve_link(host.url(), newer.size());
    auto s = run();
    host.set_honour_if_range(true);

    EXPECT_EQ(s.status, "done") << s.error.value_or("");
    EXPECT_TRUE(read(final_file()) == newer) << "the installer is not the new version";
    // Answered whole at once, or, where If-Range is ignored, asked again for all of it.
    if (!c.honours_if_range) {
      EXPECT_EQ(host.requests().back().range, std::nullopt);
    }
    auto asked = host.requests()[host.requests().size() - (c.honours_if_range ? 1 : 2)];
    EXPECT_EQ(asked.range, std::optional<std::string>("bytes=1048576-"));
    EXPECT_EQ(asked.if_range, std::optional<std::string>(c.etag ? "\"v1\"" : before.last_modified));
    EXPECT_FALSE(fs::exists(part_file()));
    EXPECT_FALSE(fs::exists(validator_file()));
  }
}

TEST_F(Resume, TheSameVersionIsResumedAndItsValidatorGoesWithThePartialFile) {
  interrupt_at(old_file, 1024 * 1024);
  EXPECT_TRUE(fs::exists(validator_file()));
  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_EQ(s.resign_count, 1u);
  EXPECT_TRUE(read(final_file()) == old_file.content);
  EXPECT_EQ(host.requests().back().if_range, std::optional<std::string>("\"v1\""));
  EXPECT_FALSE(fs::exists(validator_file()));

  // A cancel takes it away with the partial file, with or without a transfer running.
  fs::remove(final_file());
  interrupt_at(old_file, 1024 * 1024);
  downloads().cancel(app);
  EXPECT_FALSE(fs::exists(part_file()));
  EXPECT_FALSE(fs::exists(validator_file()));
  download::Hooks hooks;
  hooks.after_piece = [&](std::uint64_t) { downloads().cancel(app); };
  make_app(hooks);
  EXPECT_EQ(run(), DownloadState{});
  EXPECT_FALSE(fs::exists(part_file()));
  EXPECT_FALSE(fs::exists(validator_file()));
}

// A partial file left without a validator (an earlier version, a server that sends none) is only
// resumed where the answer's size can be checked against the size expected.
TEST_F(Resume, APartialFileWithoutAValidatorResumesOnlyAFileOfTheExpectedSize) {
  const std::string head = old_file.content.substr(0, 1000);
  write(part_file(), head);
  serve_link(host.url(), old_file.content.size());
  auto s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  EXPECT_EQ(host.requests().back().range, std::optional<std::string>("bytes=1000-"));
  EXPECT_EQ(host.requests().back().if_range, std::nullopt);

  // No size to check it against: asked for all of it again.
  fs::remove(final_file());
  write(part_file(), head);
  serve_link(host.url(), 0);
  s = run();
  EXPECT_EQ(s.status, "done") << s.error.value_or("");
  auto reqs = host.requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[reqs.size() - 2].range, std::optional<std::string>("bytes=1000-"));
  EXPECT_EQ(reqs.back().range, std::nullopt);
  EXPECT_TRUE(read(final_file()) == old_file.content);
}

// The link says one size, the server another: the transfer stops, and nothing is left that a
// later start could take for the whole installer.
TEST_F(Resume, SizesThatDisagreeStopTheTransfer) {
  struct Case {
    const char* name;
    std::uint64_t link_total;
    bool chunked;        // the server states no size; the body says it
    std::uint64_t kept;  // a partial file of the right version to resume
  };
  const std::uint64_t size = old_file.content.size();
  const std::vector<Case> cases = {
      {"link smaller", 1024 * 1024, false, 0},
      {"link larger", size + 1024 * 1024, false, 0},
      {"link smaller, no length", 1024 * 1024, true, 0},
      {"link smaller, on resume", 2 * 1024 * 1024, false, 1024 * 1024},
      {"a partial file of the link's size", 2 * 1024 * 1024, false, 2 * 1024 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    host.set_file(old_file);
    if (c.kept != 0) interrupt_at(old_file, c.kept);
    host.set_chunked(c.chunked);
    serve_link(host.url(), c.link_total);
    for (int start = 0; start < 2; ++start) {
      auto s = run();
      EXPECT_EQ(s.status, "error");
      EXPECT_EQ(s.error, std::optional<std::string>(kDisagree));
      EXPECT_FALSE(fs::exists(part_file()));
      EXPECT_FALSE(fs::exists(final_file()));
    }
    host.set_chunked(false);
  }

  // A whole partial file that a 416 without a size leaves to its last byte: the server's size is
  // not the link's.
  fs::remove_all(dir());
  write(part_file(), old_file.content);
  host.set_416_total(false);
  serve_link(host.url(), size + 1024 * 1024);
  auto s = run();
  host.set_416_total(true);
  EXPECT_EQ(s.error, std::optional<std::string>(kDisagree));
  EXPECT_FALSE(fs::exists(part_file()));
  EXPECT_FALSE(fs::exists(final_file()));
}

// Every byte is in the partial file already; the server has nothing past it to send. Its 416 for a
// range at the end states the file's size, or (as Apache and lighttpd answer) states nothing: then
// the last byte is asked for, of the version that began the partial file where a validator names it.
TEST_F(Resume, AWholePartialFileIsCheckedAndMovedIntoPlace) {
  struct Case {
    const char* name;
    std::uint64_t link_total;
    bool validator;     // kept from the answer that began it
    bool total_in_416;  // the server's 416 states the file's size
    std::size_t asks;   // requests needed to know it is whole
  };
  const std::uint64_t size = old_file.content.size();
  const std::vector<Case> cases = {
      {"no size from the link (416 for the whole file)", 0, false, true, 1},
      {"the link's size, no validator", size, false, true, 1},
      {"the link's size, its validator says so", size, true, true, 0},
      {"no size from the link, a 416 that states none", 0, false, false, 2},
      {"no size from the link, a 416 that states none, its validator", 0, true, false, 2},
      {"the link's size, a 416 that states none", size, false, false, 2},
  };
  host.set_file(old_file);
  const std::string at_end = "bytes=" + std::to_string(size) + "-";
  const std::string last_byte = "bytes=" + std::to_string(size - 1) + "-" + std::to_string(size - 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    if (c.validator) {
      host.push(HostFault::drop(size - 1));  // begun by an answer of the whole size
      serve_link(host.url(), size);
      ASSERT_EQ(run().status, "error");
      std::ofstream(part_file(), std::ios::binary | std::ios::app) << old_file.content.back();
    } else {
      write(part_file(), old_file.content);
    }
    host.set_416_total(c.total_in_416);
    serve_link(host.url(), c.link_total);
    const auto asked = host.requests().size();
    auto s = run();
    host.set_416_total(true);
    EXPECT_EQ(s.status, "done") << s.error.value_or("");
    EXPECT_EQ(s.received_bytes, size);
    EXPECT_TRUE(read(final_file()) == old_file.content);
    EXPECT_FALSE(fs::exists(validator_file()));
    const auto reqs = host.requests();
    ASSERT_EQ(reqs.size(), asked + c.asks);
    if (c.asks >= 1) {
      EXPECT_EQ(reqs[asked].range, std::optional<std::string>(at_end));
    }
    if (c.asks == 2) {
      EXPECT_EQ(reqs[asked + 1].range, std::optional<std::string>(last_byte));
      EXPECT_EQ(reqs[asked + 1].if_range, c.validator ? std::optional<std::string>("\"v1\"") : std::nullopt);
    }
  }
}

// A 416 for a partial file that is not the beginning of the file the server holds now: the file
// is started over, never an error that every later start meets again.
TEST_F(Resume, A416ForAPartialFileOfAnotherFileStartsOver) {
  struct Case {
    const char* name;
    std::size_t new_size;
    bool validator;         // the partial file's validator is kept ("v1"; the new file is "v2")
    bool honours_if_range;  // else it serves the range of whatever it holds now
    bool total_in_416;
  };
  const std::size_t size = old_file.content.size();
  const std::vector<Case> cases = {
      {"the same size, no validator", size, false, true, false},
      {"the same size, If-Range ignored", size, true, false, false},
      {"a shorter file", size - 1000, false, true, false},
      {"a shorter file, its size in the 416", size - 1000, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    write(part_file(), old_file.content);
    if (c.validator) {
      ASSERT_TRUE(download::write_validator(part_file(), {"\"v1\"", "", size}).ok());
    }
    const std::string newer = make_content(c.new_size + 1).substr(1);  // differs at every byte
    ASSERT_NE(newer.back(), old_file.content.back());
    host.set_file({newer, "\"v2\"", ""});
    host.set_honour_if_range(c.honours_if_range);
    host.set_416_total(c.total_in_416);
    serve_link(host.url(), 0);
    shell.clear();
    auto s = run();
    host.set_honour_if_range(true);
    host.set_416_total(true);
    EXPECT_EQ(s.status, "done") << s.error.value_or("");
    EXPECT_TRUE(read(final_file()) == newer) << "the installer is not the server's file";
    EXPECT_EQ(host.requests().back().range, std::nullopt);
    bool restarted = false;
    for (const auto& p : pushed()) restarted |= p.status == "downloading" && p.received == 0;
    EXPECT_TRUE(restarted);
    EXPECT_FALSE(fs::exists(part_file()));
    EXPECT_FALSE(fs::exists(validator_file()));
  }
}

// The validator file as a later start reads it: a text that is not a string or a size that is not a
// whole number of bytes reads as not given; a file that is no object, or names a key twice, is none.
TEST(ValidatorFile, ReadingRules) {
  using download::Validator;
  TempDir tmp;
  const fs::path part = tmp.path() / "game.dmg.part";
  const struct Case {
    std::string text;
    std::optional<Validator> want;
  } cases[] = {
      {R"({"etag":"\"v1\"","lastModified":"m","total":5})", Validator{"\"v1\"", "m", 5}},
      {R"({"total":18446744073709551615,"other":[1]})", Validator{"", "", 18446744073709551615ull}},
      {R"({"etag":5,"lastModified":null,"total":-1})", Validator{}},
      {R"({"lastModified":"m","total":1.5})", Validator{"", "m", 0}},
      {R"({"total":"5"})", Validator{}},
      {"{}", Validator{}},
      {R"({"etag":"\"v1\"","etag":"\"v2\""})", std::nullopt},
      {R"({"etag":"\"v1\"","total":5,"total":6})", std::nullopt},
      {R"(["\"v1\"","m",5])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(files::write_atomic(download::validator_path(part), c.text).ok());
    EXPECT_EQ(download::read_validator(part), c.want);
  }
  fs::remove(download::validator_path(part));
  EXPECT_EQ(download::read_validator(part), std::nullopt);

  const Validator kept{"\"v1\"", "Mon, 01 Dec 2025 08:00:00 GMT", 3145851};
  ASSERT_TRUE(download::write_validator(part, kept).ok());
  std::ifstream in(download::validator_path(part), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            R"({"etag":"\"v1\"","lastModified":"Mon, 01 Dec 2025 08:00:00 GMT","total":3145851})");
  EXPECT_EQ(download::read_validator(part), kept);
}

}  // namespace
}  // namespace ovix::test
