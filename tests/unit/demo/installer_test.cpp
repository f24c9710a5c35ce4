// The demo's installer file as the application fetches it: a resumed transfer must get exactly
// the tail of the whole, or the finished file differs from what a single transfer gives.
#include "installer.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "support/fake_https_server.hpp"

namespace ovix::demo {
namespace {

struct Served {
  explicit Served(InstallerBody body) : server(FakeServer::Mode::http), client("127.0.0.1", server.port()) {
    server.on("GET", "/installer",
              [body](const RecordedRequest& r) { return installer_reply(body, r, std::nullopt); });
  }
  httplib::Result get(const std::string& range = "") {
    httplib::Headers h;
    if (!range.empty()) h.emplace("Range", range);
    return client.Get("/installer", h);
  }
  FakeServer server;
  httplib::Client client;
};

std::string bytes_of(std::size_t offset, std::size_t n) {
  std::string out(n, '\0');
  fill_installer(offset, out.data(), n);
  return out;
}

// Asks for everything from `from` on; the answer must be `tail`, announced as the end of a body
// of `size` bytes.
void expect_tail(Served& s, std::size_t from, std::size_t size, const std::string& tail) {
  SCOPED_TRACE(from);
  auto r = s.get("bytes=" + std::to_string(from) + "-");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  EXPECT_EQ(r->get_header_value("Content-Range"),
            "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
  EXPECT_TRUE(r->body == tail);
}

TEST(DemoInstaller, ResumedBodiesAreTailsOfTheWhole) {
  const InstallerBody body{1024 * 1024 + 13, 0};
  Served s(body);
  auto whole = s.get();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  ASSERT_EQ(whole->body.size(), body.size);
  EXPECT_EQ(whole->body, bytes_of(0, body.size));
  // Offsets inside a word, on one, across the sender's pieces, the last byte.
  for (std::size_t from : {std::size_t{1}, std::size_t{8}, std::size_t{131'075}, body.size - 1})
    expect_tail(s, from, body.size, whole->body.substr(from));
  auto middle = s.get("bytes=100-199");
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->status, 206);
  EXPECT_TRUE(middle->body == whole->body.substr(100, 100));
}

TEST(DemoInstaller, TheLargePacedBodyResumesWithItsOwnSize) {
  Served s(kLargeInstaller);
  const std::size_t from = kLargeInstaller.size - 300'000;
  expect_tail(s, from, kLargeInstaller.size, bytes_of(from, 300'000));
}

TEST(DemoInstaller, RangesItCannotServeAreRefused) {
  const InstallerBody body{4096, 0};
  Served s(body);
  for (const char* range : {"bytes=4096-", "bytes=5000-", "bytes=0-4096", "bytes=-10", "bytes=0-1,4-5"}) {
    SCOPED_TRACE(range);
    auto r = s.get(range);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 416);
    EXPECT_EQ(r->body, "");
  }
}

}  // namespace
}  // namespace ovix::demo
