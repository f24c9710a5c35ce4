// Every folder the application makes on the way to what it writes is synced in its parent before the
// writer is done, so that a power loss cannot take the folder away with a file announced as saved:
// shown on each writer run in a child process under strace (the child is this program, running the
// disabled test below), two missing folders deep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/setup.hpp"
#include "optimizer/intent.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/window_state.hpp"
#include "support/app_context.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tools.hpp"
#include "support/traced_child.hpp"

namespace ovix::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWrittenMarker = "written";

// In the child: the writer OVIX_TRACED_WRITER into the folder OVIX_TRACED_AT; then a look-up of a
// file that is never there marks the writer's return in the trace.
TEST(DataFoldersChild, DISABLED_OneWriter) {
  const char* writer = std::getenv("OVIX_TRACED_WRITER");
  const char* at = std::getenv("OVIX_TRACED_AT");
  ASSERT_TRUE(writer && at);
  const fs::path folder = at;
  const std::string name = writer;
  FakeShell shell;
  shell.set_app_data_dir(folder);
  AppHandle app(context_with(shell));
  if (name == "window state")
    platform::save_window_state(folder / "window-state.json", {800, 600, 10, 20});
  else if (name == "intent")
    optimizer::set_optimize_intent(app, true);
  else if (name == "data folder")
    (void)prepare_data_dir(app);
  else if (name == "start at login")
    (void)platform::set_autostart(folder, "com.example.app", "App", "/bin/true", true);
  else
    FAIL() << "no writer " << name;
  (void)::access((folder.parent_path().parent_path() / kWrittenMarker).c_str(), F_OK);
  std::_Exit(0);
}

TEST(DataFolders, EveryFolderMadeOnTheWayIsSyncedInItsParent) {
  ASSERT_TRUE(fs::exists(traced::kStrace)) << "scripts/install-deps installs strace";
  for (const char* writer : {"window state", "intent", "data folder", "start at login"}) {
    SCOPED_TRACE(writer);
    TempDir tmp;
    const fs::path folder = tmp.path() / "made" / "com.example.app";
    const fs::path trace = tmp.path() / "trace";
    const int ended = traced::run_self(
        "DataFoldersChild.DISABLED_OneWriter", {{"OVIX_TRACED_WRITER", writer}, {"OVIX_TRACED_AT", folder}},
        {"-y", "-o", trace.string(), "-e", "trace=mkdir,mkdirat,fsync,fdatasync,access,faccessat,faccessat2"},
        tmp.path() / "child.log");
    ASSERT_EQ(ended, 1000);
    const auto calls = traced::calls_in(trace);
    std::size_t written = calls.size();
    for (std::size_t i = 0; i < calls.size() && written == calls.size(); ++i)
      if (calls[i].line.find(kWrittenMarker) != std::string::npos) written = i;
    ASSERT_LT(written, calls.size()) << "the writer did not return";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(traced::folders_not_synced(calls, written, tmp.path() / "made"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace ovix::test
