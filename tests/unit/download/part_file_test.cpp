// The partial file's writes: small pieces gathered, large ones written from where they lie, short
// and failed gathered writes, and a resume from what reached the file.
#include "download/part_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

#include "download_fixture.hpp"

namespace ovix::test {
namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PartFile, PiecesOfOddSizesReachTheFileInOrder) {
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;
    std::vector<std::size_t> buffered;  // after each piece
  };
  // A buffer of 100 bytes; pieces of 40 bytes or more go to the file at once.
  const std::vector<Case> cases = {
      {"small pieces up to one short of the buffer, then one that fills it",
       {30, 30, 39, 1, 5},
       {30, 60, 99, 0, 5}},
      {"a large piece takes the gathered ones with it", {10, 20, 45, 7}, {10, 30, 0, 7}},
      {"a small piece that would overflow the buffer", {39, 39, 39}, {39, 78, 0}},
      {"large pieces only, one longer than the buffer", {40, 41, 250}, {0, 0, 0}},
      {"empty pieces", {0, 12, 0, 0}, {0, 12, 12, 12}},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t size = 0;
    for (auto n : c.pieces) size += n;
    const std::string content = make_content(size);
    const fs::path path = tmp.path() / "f.part";
    download::PartFile file(100, 40);
    ASSERT_EQ(file.open(path, false), std::nullopt);
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      ASSERT_EQ(file.write(std::string_view(content).substr(at, c.pieces[i])), std::nullopt);
      at += c.pieces[i];
      EXPECT_EQ(file.buffered(), c.buffered[i]) << "piece " << i;
      EXPECT_EQ(file.taken(), at);
      EXPECT_EQ(fs::file_size(path), file.on_disk());
      EXPECT_EQ(read_file(path), content.substr(0, file.on_disk()));
    }
    ASSERT_EQ(file.flush(), std::nullopt);
    EXPECT_EQ(file.buffered(), 0u);
    EXPECT_EQ(read_file(path), content);
  }
}

// A pipe that takes a few hundred bytes at a time, with a signal at the writer after each read:
// the gathered writes come back short again and again and must go on from the right byte.
TEST(PartFile, ShortGatheredWritesGoOnFromTheFirstByteNotWritten) {
  TempDir tmp;
  const fs::path fifo = tmp.path() / "f.part";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction interrupt {
  }, previous{};
  interrupt.sa_handler = [](int) {};  // no SA_RESTART: a blocked write returns what it wrote
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &previous), 0);

  const std::vector<std::size_t> pieces = {10000, 50000, 3000, 1, 70000, 20000, 999};
  std::size_t size = 0;
  for (auto n : pieces) size += n;
  const std::string content = make_content(size);
  std::atomic<pthread_t> writer_id{};
  std::atomic<bool> writing{true};
  std::optional<std::string> failed;
  std::thread writer([&] {
    writer_id = ::pthread_self();
    download::PartFile file(64 * 1024, 16 * 1024);
    failed = file.open(fifo, true);
    std::size_t at = 0;
    for (auto n : pieces) {
      if (!failed) failed = file.write(std::string_view(content).substr(at, n));
      at += n;
    }
    if (!failed) failed = file.flush();
    file.close();
    writing = false;
  });

  const int in = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  ::fcntl(in, F_SETPIPE_SZ, 4096);
  std::string got;
  char chunk[700];
  for (;;) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
    if (writing) ::pthread_kill(writer_id.load(), SIGUSR1);
  }
  ::close(in);
  writer.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(failed, std::nullopt);
  ASSERT_EQ(got.size(), content.size());
  EXPECT_TRUE(got == content) << "the bytes reached the file out of order";
}

// The file size limit stops a gathered write in the middle of its second part: what reached the
// file counts as on disk and is the installer's first bytes, the rest of the piece is not taken,
// and a resume from the file's size completes it.
TEST(PartFile, AWriteStoppedMidwayKeepsTheFirstBytesAndResumes) {
  TempDir tmp;
  const fs::path path = tmp.path() / "f.part";
  const std::string content = make_content(100000);
  const rlim_t limit = 25000;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  std::optional<std::string> failed;
  {
    download::PartFile file(64 * 1024, 16 * 1024);
    ASSERT_EQ(file.open(path, false), std::nullopt);
    ASSERT_EQ(file.write(std::string_view(content).substr(0, 10000)), std::nullopt);
    ASSERT_EQ(file.write(std::string_view(content).substr(10000, 8000)), std::nullopt);
    rlimit low = saved;
    low.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    failed = file.write(std::string_view(content).substr(18000, 20000));  // the buffer's 18000, then these
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(file.on_disk(), limit);
    EXPECT_EQ(file.taken(), limit);
  }
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(failed, std::optional<std::string>(std::error_code(EFBIG, std::generic_category()).message()));
  ASSERT_EQ(fs::file_size(path), limit);
  EXPECT_TRUE(read_file(path) == content.substr(0, limit));

  download::PartFile file(64 * 1024, 16 * 1024);
  ASSERT_EQ(file.open_existing(path), std::optional<std::uint64_t>(limit));
  for (std::size_t at = limit; at < content.size(); at += 16384)
    ASSERT_EQ(file.write(std::string_view(content).substr(at, 16384)), std::nullopt);
  ASSERT_EQ(file.flush(), std::nullopt);
  EXPECT_EQ(crypto::sha256_hex(read_file(path)), crypto::sha256_hex(content));
}

}  // namespace
}  // namespace ovix::test
