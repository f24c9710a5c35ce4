// The download killed at each of its file-changing system calls, and the order of those calls,
// shown on a transfer run in a child process under strace (the child is this program, running the
// disabled test below). Whatever the kill, what is left is the whole installer or a partial file
// that the next start turns into it, never a mixture of two versions.
#include <unistd.h>

#include <csignal>

#include "download_fixture.hpp"
#include "platform/fs.hpp"
#include "support/traced_child.hpp"

namespace ovix::test {
namespace {

using traced::kStrace;
constexpr const char* kDoneMarker = "done-pushed";

// In the child: one transfer into the data folder the parent names, against its service; exits 0
// when it ended done. The push of "done" leaves a mark in the trace (a look-up of a file that is
// never there).
TEST(CrashChild, DISABLED_OneTransfer) {
  const char* data = std::getenv("OVIX_CRASH_DATA");
  const char* base = std::getenv("OVIX_CRASH_SERVICE");
  const char* ca = std::getenv("OVIX_CRASH_CA");
  ASSERT_TRUE(data && base && ca);
  FakeShell shell;
  shell.set_app_data_dir(fs::path(data));
  const std::string marker = (fs::path(data) / kDoneMarker).string();
  download::Hooks hooks;
  hooks.before_push = [&](const DownloadState& s) {
    if (s.status == "done") (void)::access(marker.c_str(), F_OK);
  };
  auto app = signed_in_app(context_with(shell), base, ca, std::move(hooks));
  download::start(app);
  // The transfer is all there is to see: the telemetry still on its way is not waited for.
  std::_Exit(app.state<download::Downloads>().state().status == "done" ? 0 : 3);
}

class Crash : public DownloadTest {
 protected:
  // How the child ended: by a signal (its number), or its exit status plus 1000.
  int run_child(const std::vector<std::string>& strace_args) {
    return traced::run_self("CrashChild.DISABLED_OneTransfer",
                            {{"OVIX_CRASH_DATA", (tmp.path() / "data").string()},
                             {"OVIX_CRASH_SERVICE", service.base_url()},
                             {"OVIX_CRASH_CA", ca}},
                            strace_args, child_log());
  }

  fs::path child_log() const { return tmp.path() / "child.log"; }

  // The files of one scenario as it begins: the host serves `served`; a partial file of the
  // first megabyte of `partial_of` with its validator, when given.
  void lay_out(const HostFile& served, const HostFile* partial_of) {
    fs::remove_all(tmp.path() / "data");
    host.set_file(*(partial_of ? partial_of : &served));
    if (partial_of) {
      host.push(HostFault::drop(1024 * 1024));
      ASSERT_EQ(run().status, "error");
    }
    host.set_file(served);
    fs::create_directories(dir());
  }

  // What a kill left: no installer or the whole one, and a next start (after the start-up's
  // clean-up) that completes it and leaves nothing else beside it.
  void expect_recoverable(const std::string& want, const std::string& where) {
    SCOPED_TRACE(where);
    if (fs::exists(final_file())) {
      EXPECT_TRUE(read(final_file()) == want) << "a wrong installer is in place";
    }
    files::remove_stale_temporaries(dir());
    make_app();
    auto s = run();
    EXPECT_EQ(s.status, "done") << s.error.value_or("");
    EXPECT_TRUE(read(final_file()) == want) << "the next start did not give the installer";
    for (const auto& entry : fs::directory_iterator(dir()))
      EXPECT_EQ(entry.path(), final_file()) << "left beside the installer";
  }

  const HostFile v1{make_content(3 * 1024 * 1024 + 123), "\"v1\"", "Mon, 01 Dec 2025 08:00:00 GMT"};
  const HostFile v2{make_content(3 * 1024 * 1024 + 124).substr(1), "\"v2\"", "Tue, 02 Dec 2025 08:00:00 GMT"};
  DownloadHost host{v1.content};
};

// One scenario: the file, the partial file it starts from (none: a fresh start).
struct Scenario {
  const char* name;
  bool resume;
  bool replaced;  // the server holds another version than the partial file
};

TEST_F(Crash, AKillAtAnyFileChangeLeavesAWholeOrResumableInstaller) {
  ASSERT_TRUE(fs::exists(kStrace)) << "scripts/install-deps installs strace";
  const std::vector<Scenario> scenarios = {
      {"fresh", false, false},
      {"resumed", true, false},
      {"started over for a new version", true, true},
  };
  // Every change of the downloads folder is one of these calls; a kill just before each one leaves
  // every state the folder passes through (an open that creates the partial file is followed by
  // its first write before anything else changes). Only calls on the folder and the names a
  // download reads are counted (-P): the validator's temporary file is never read, so a kill at its
  // write or sync leaves what a kill at its rename leaves, and the process's other writes (the test
  // program's output) change nothing.
  const std::vector<std::string> families = {"mkdir,mkdirat", "unlink,unlinkat,rmdir",
                                             "write,writev,pwrite64,pwritev", "fsync,fdatasync",
                                             "rename,renameat,renameat2"};
  serve_link(host.url(), v1.content.size());
  int kills = 0;
  for (const auto& sc : scenarios) {
    const HostFile& served = sc.replaced ? v2 : v1;
    for (const auto& calls : families) {
      for (int n = 1;; ++n) {
        const std::string where =
            std::string(sc.name) + ", killed at call " + std::to_string(n) + " of " + calls;
        lay_out(served, sc.resume ? &v1 : nullptr);
        const int ended =
            run_child({"-o", "/dev/null", "-P", dir().string(), "-P", part_file().string(), "-P",
                       part_file().string() + ".validator", "-P", final_file().string(), "-e",
                       "trace=" + calls, "-e", "inject=" + calls + ":signal=KILL:when=" + std::to_string(n)});
        if (ended != SIGKILL) {
          // Fewer such calls than n: the child ran to its end.
          EXPECT_EQ(ended, 1000) << where << "\n" << read(child_log());
          EXPECT_TRUE(read(final_file()) == served.content) << where;
          break;
        }
        ++kills;
        expect_recoverable(served.content, where);
        ASSERT_LT(n, 200) << where;
      }
    }
  }
  RecordProperty("kill_points", kills);
  EXPECT_GE(kills, 20);  // the folder changes at least this often over the three
}

// The order of the calls that make the installer durable, from one traced run of a first download
// (neither the data folder nor the downloads folder there yet): each folder made is synced in its
// parent; the validator is in place before the partial file's first byte; the partial file is
// synced before its rename, the folder after it, and only then is "done" pushed.
TEST_F(Crash, TheInstallerIsDurableBeforeItIsDone) {
  ASSERT_TRUE(fs::exists(kStrace)) << "scripts/install-deps installs strace";
  serve_link(host.url(), v1.content.size());
  lay_out(v1, nullptr);
  fs::remove_all(tmp.path() / "data");
  const fs::path trace = tmp.path() / "trace";
  ASSERT_EQ(run_child({"-y", "-o", trace.string(), "-e",
                       "trace=mkdir,mkdirat,writev,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,"
                       "access,faccessat,faccessat2"}),
            1000);
  const auto calls = traced::calls_in(trace);
  const std::string part = part_file().string(), final = final_file().string();
  const std::string validator = part + ".validator";
  // The first call after `after` that `is` picks; -1 when none does.
  auto first = [&](const std::function<bool(const std::string&)>& is, long after = -1) {
    for (auto i = static_cast<std::size_t>(after + 1); i < calls.size(); ++i)
      if (is(calls[i].line)) return static_cast<long>(i);
    return -1L;
  };
  auto has = [](const std::string& line, std::initializer_list<std::string> parts) {
    for (const auto& p : parts)
      if (line.find(p) == std::string::npos) return false;
    return true;
  };
  const long data_made = first([&](auto& l) {
    return has(l, {"mkdir", "\"" + (tmp.path() / "data").string() + "\""});
  });
  const long downloads_made = first([&](auto& l) { return has(l, {"mkdir", "\"" + dir().string() + "\""}); });
  const long validator_in_place = first([&](auto& l) { return has(l, {"rename", "\"" + validator + "\""}); });
  const long first_byte = first([&](auto& l) { return has(l, {"writev(", "<" + part + ">"}); });
  const long part_synced = first([&](auto& l) { return has(l, {"fsync(", "<" + part + ">"}); });
  const long renamed = first([&](auto& l) {
    return has(l, {"rename", "\"" + part + "\", \"" + final + "\""});
  });
  const long folder_synced = first(
      [&](auto& l) {
        return has(l, {"fsync(", "<" + dir().string() + ">"});
      },
      renamed);
  const long validator_gone = first([&](auto& l) { return has(l, {"unlink", "\"" + validator + "\""}); });
  const long done = first([&](auto& l) { return has(l, {kDoneMarker}); });
  for (long at : {data_made, downloads_made, validator_in_place, first_byte, part_synced, renamed,
                  folder_synced, validator_gone, done})
    ASSERT_GE(at, 0) << "missing from the trace:\n"
                     << [&] {
                          std::string all;
                          for (const auto& c : calls) all += c.line + "\n";
                          return all;
                        }();
  EXPECT_EQ(traced::folders_not_synced(calls, static_cast<std::size_t>(done), tmp.path() / "data"),
            std::vector<std::string>{})
      << "folders made and not synced in their parent before done";
  EXPECT_LT(validator_in_place, first_byte);
  EXPECT_LT(part_synced, renamed);
  EXPECT_LT(renamed, folder_synced);
  EXPECT_LT(renamed, validator_gone);
  EXPECT_LT(folder_synced, done);
}

}  // namespace
}  // namespace ovix::test
