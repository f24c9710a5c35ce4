// One running instance: the second launch's message, a hand-over between two instances, and
// another local user at the instance's name.
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "support/fake_tools.hpp"
#include "support/scoped_env.hpp"
#include "support/stranger.hpp"

namespace ovix::platform {
namespace {

using namespace std::string_literals;

TEST(SingleInstance, TheHandoverMessage) {
  EXPECT_EQ(handover_message({"--a", "", "b c"}, "/home/x"), "/home/x\0--a\0\0b c\0"s);
  Handover h = read_handover(handover_message({"--a", "", "b c"}, "/home/x"));
  EXPECT_EQ(h.cwd, "/home/x");
  EXPECT_EQ(h.args, (std::vector<std::string>{"--a", "", "b c"}));

  // Cut at the limit: the argument that no longer ends is dropped, the others arrive.
  std::string message = handover_message({"first", std::string(kHandoverLimit, 'x')}, "/");
  EXPECT_EQ(message.size(), kHandoverLimit);
  h = read_handover(message);
  EXPECT_EQ(h.cwd, "/");
  EXPECT_EQ(h.args, std::vector<std::string>{"first"});

  EXPECT_EQ(read_handover("").cwd, "");
  EXPECT_TRUE(read_handover("no end").args.empty());
  EXPECT_EQ(read_handover("no end").cwd, "");
}

TEST(SingleInstance, ASecondLaunchHandsOverUntilTheFirstLetsGo) {
  test::TempDir dir;
  std::mutex mu;
  std::condition_variable arrived;
  std::optional<Handover> got;

  SingleInstance first;
  ASSERT_TRUE(first.acquire(dir.path(), "app", {"first"}, "/one"));
  first.listen([&](std::vector<std::string> args, std::string cwd) {
    std::lock_guard lock(mu);
    got = Handover{std::move(args), std::move(cwd)};
    arrived.notify_all();
  });

  SingleInstance second;
  EXPECT_FALSE(second.acquire(dir.path(), "app", {"--open", "a b"}, "/two"));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return got.has_value(); }));
    EXPECT_EQ(got->cwd, "/two");
    EXPECT_EQ(got->args, (std::vector<std::string>{"--open", "a b"}));
  }
  // Only the user's own launches may reach it.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(dir.path() / "app.sock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  first.release();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "app.sock"));
  SingleInstance third;
  EXPECT_TRUE(third.acquire(dir.path(), "app", {}, "/three"));
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The hand-overs an instance received, in order.
class Received {
 public:
  SingleInstance::Handler handler() {
    return [this](std::vector<std::string> args, std::string cwd) {
      std::lock_guard lock(mu_);
      got_.push_back(Handover{std::move(args), std::move(cwd)});
      arrived_.notify_all();
    };
  }
  // The arguments of every hand-over once `count` arrived, or after five seconds.
  std::vector<std::vector<std::string>> wait(std::size_t count) {
    std::unique_lock lock(mu_);
    arrived_.wait_for(lock, 5s, [&] { return got_.size() >= count; });
    std::vector<std::vector<std::string>> out;
    for (const auto& h : got_) out.push_back(h.args);
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<Handover> got_;
};

sockaddr_un unix_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// Another user's process at an instance's name: it holds the lock (when `lock` is given) and
// listens at the socket, and reports whatever a launch hands it. With `listen_as_stranger` only,
// it takes the lock and binds the socket as root and becomes the other user just before it listens.
class StrangerAtTheName {
 public:
  StrangerAtTheName(const test::Stranger& who, const fs::path& dir, bool lock,
                    bool listen_as_stranger = false)
      : lock_((dir / "app.lock").string()), addr_(unix_address(dir / "app.sock")) {
    if (::pipe2(report_, O_CLOEXEC) != 0) return;
    const char* lock_path = lock ? lock_.c_str() : nullptr;
    auto body = [&, lock_path] { return serve(lock_path, listen_as_stranger ? &who : nullptr); };
    pid_ = listen_as_stranger ? who.start_as_root(body) : who.start(body);
    ::close(report_[1]);
    pollfd p{report_[0], POLLIN, 0};
    char ready = 0;
    ready_ = ::poll(&p, 1, 5000) == 1 && ::read(report_[0], &ready, 1) == 1 && ready == 'R';
    ::fcntl(report_[0], F_SETFL, O_NONBLOCK);
  }
  ~StrangerAtTheName() {
    test::stop_child(pid_);
    ::close(report_[0]);
  }
  bool ready() const { return ready_; }
  // What launches handed it so far.
  std::string received() const {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(report_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  // The child's side, system calls only.
  int serve(const char* lock, const test::Stranger* become_before_listen) {
    if (lock) {
      int l = ::open(lock, O_RDWR | O_CREAT, 0600);
      if (l < 0 || ::flock(l, LOCK_EX | LOCK_NB) != 0) return 2;
    }
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_) != 0) return 3;
    if (become_before_listen && !become_before_listen->become()) return 4;
    if (::listen(s, 8) != 0 || ::write(report_[1], "R", 1) != 1) return 5;
    for (;;) {
      int c = ::accept(s, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(c, buf, sizeof buf)) > 0)
        (void)!::write(report_[1], buf, static_cast<std::size_t>(n));
      (void)!::write(c, "k", 1);
      ::close(c);
    }
  }

  std::string lock_;
  sockaddr_un addr_;
  int report_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ready_ = false;
};

class InstanceAmongUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stranger.available()) GTEST_SKIP() << stranger.why_not();
    // The other user must reach the folders below this one, as it would reach /tmp.
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
  }
  fs::path folder(const std::string& name, fs::perms mode, bool strangers = false) const {
    fs::path dir = tmp.path() / name;
    fs::create_directory(dir);
    fs::permissions(dir, mode, fs::perm_options::replace);
    if (strangers) (void)!::chown(dir.c_str(), stranger.uid(), stranger.gid());
    return dir;
  }
  // The private temporary folder the instance falls back on.
  fs::path fallback() const {
    return fallback_tmp.path() / ("ovix-optimizer-" + std::to_string(::geteuid()));
  }

  test::Stranger stranger;
  test::TempDir tmp;
  test::TempDir fallback_tmp;
  test::ScopedEnv tmpdir{"TMPDIR", fallback_tmp.path().string()};
};

// What another user did at the name, or a folder that is not the user's alone: the user's own
// launches still find each other, in the private folder, and the stranger gets nothing.
TEST_F(InstanceAmongUsers, AFolderOthersReachOrOwnIsPassedOverForThePrivateOne) {
  using P = fs::perms;
  struct Case {
    const char* what;
    P mode;
    bool strangers_folder, stranger_lock, stranger_socket;
  };
  const P shared = P::all | P::sticky_bit;
  const Case cases[] = {
      {"a shared sticky folder where another user holds the lock and listens", shared, false, true, true},
      {"a shared sticky folder where another user's socket was planted first", shared, false, false, true},
      {"a folder of the user's that others may read",
       P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec, false, false, false},
      {"another user's private folder", P::owner_all, true, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = folder("case" + std::to_string(n++), c.mode, c.strangers_folder);
    std::optional<StrangerAtTheName> other;
    if (c.stranger_socket) {
      other.emplace(stranger, dir, c.stranger_lock);
      ASSERT_TRUE(other->ready());
    }
    Received received;
    SingleInstance first;
    EXPECT_TRUE(first.acquire(dir, "app", {"first"}, "/one")) << "the user's application starts";
    first.listen(received.handler());
    SingleInstance second;
    EXPECT_FALSE(second.acquire(dir, "app", {"--secret"}, "/two"));
    EXPECT_EQ(received.wait(1), std::vector<std::vector<std::string>>{{"--secret"}});
    if (other) {
      EXPECT_EQ(other->received(), "");
    }
    EXPECT_TRUE(fs::exists(fallback() / "app.lock"));
    if (!c.stranger_socket) {
      EXPECT_FALSE(fs::exists(dir / "app.lock"));
    }
  }
}

// Should another user reach the socket after all, neither side takes the other's word: the listener
// drops a stranger's connection unread, and a launch hands nothing to a stranger's listener.
TEST_F(InstanceAmongUsers, OnlyTheUsersOwnProcessesMeetAtTheSocket) {
  fs::path dir = folder("own", fs::perms::owner_all);
  Received received;
  SingleInstance first;
  ASSERT_TRUE(first.acquire(dir, "app", {}, "/one"));
  first.listen(received.handler());
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
  fs::permissions(dir / "app.sock", fs::perms::all, fs::perm_options::replace);

  const sockaddr_un addr = unix_address(dir / "app.sock");
  const std::string message = handover_message({"--from-stranger"}, "/x");
  pid_t pid = stranger.start([&] {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 2;
    (void)!::send(s, message.data(), message.size(), MSG_NOSIGNAL);
    ::shutdown(s, SHUT_WR);
    char ack;
    return ::read(s, &ack, 1) == 1 ? 0 : 1;
  });
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the stranger's launch is not acknowledged";
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  SingleInstance own;
  EXPECT_FALSE(own.acquire(dir, "app", {"--own"}, "/two"));
  EXPECT_EQ(received.wait(1), std::vector<std::vector<std::string>>{{"--own"}});
  first.release();

  // The lock is the user's, held; the socket's listener is another user's.
  fs::path other_dir = folder("planted", fs::perms::owner_all);
  StrangerAtTheName other(stranger, other_dir, true, true);
  ASSERT_TRUE(other.ready());
  SingleInstance launch;
  EXPECT_TRUE(launch.acquire(other_dir, "app", {"--secret"}, "/two")) << "the user's application starts";
  EXPECT_EQ(other.received(), "");
}

}  // namespace
}  // namespace ovix::platform
