/*
 * Runs this same executable again under strace with one test selected, and turns strace's log into
 * a list of calls that can be queried. run_self blocks until strace ends and folds its wait status
 * into one number. The queries on descriptors need the paths that -y prints, so the caller must
 * pass that option in strace_args.
 */
#include "traced_child.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

namespace ovix::test::traced {
namespace {

// The result points into the strings of v, so v must stay alive and unchanged until the spawn; the
// closing null ends the list, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

int run_self(const std::string& test_name, const std::map<std::string, std::string>& env,
             const std::vector<std::string>& strace_args, const std::filesystem::path& output) {
  std::vector<std::string> args = {kStrace, "-f", "-qq"};
  args.insert(args.end(), strace_args.begin(), strace_args.end());
  // The link is resolved here because inside strace /proc/self/exe would name strace.
  args.insert(args.end(), {std::filesystem::read_symlink("/proc/self/exe").string(),
                           "--gtest_also_run_disabled_tests", "--gtest_filter=" + test_name});
  const std::filesystem::path child_tmp = output.parent_path() / "child-tmp";
  std::filesystem::create_directories(child_tmp);
  std::map<std::string, std::string> added = env;
  added["TMPDIR"] = child_tmp.string();
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // Dropping the inherited entry avoids two entries of one name, where the child might read the
    // old value.
    if (!added.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [k, v] : added) environment.push_back(k + "=" + v);
  auto argv = pointers(args);
  auto envp = pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // This must follow the open: both descriptors then share one file offset, so errors and normal
  // output do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kStrace, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "strace did not start";
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The offset keeps the two endings apart: killed by signal 9 gives 9, exit status 0 gives 1000
  // and status 1 gives 1001.
  return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

std::string Call::fd_path() const {
  auto from = line.find('<'), to = line.find(">)");
  // A missing '<' gives npos, which is below no position, so the first comparison rejects that
  // case too.
  return from < to && to != std::string::npos ? line.substr(from + 1, to - from - 1) : std::string();
}

std::string Call::first_string() const {
  auto from = line.find('"');
  auto to = from == std::string::npos ? from : line.find('"', from + 1);
  return to == std::string::npos ? std::string() : line.substr(from + 1, to - from - 1);
}

bool Call::succeeded() const {
  auto at = line.rfind(") = ");
  // The result must be exactly 0: the end of the line or a space has to follow, so "= 0x7f10" does
  // not count, nor does "= -1 ENOENT".
  return at != std::string::npos && line.compare(at + 4, 1, "0") == 0 &&
         (line.size() == at + 5 || line[at + 5] == ' ');
}

bool Call::syncs(const std::filesystem::path& path) const {
  return (name == "fsync" || name == "fdatasync") && fd_path() == path;
}

std::vector<Call> calls_of(const std::string& log) {
  std::vector<Call> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // Skips the PID that -f puts in front: "4321 mkdir(" starts at the m.
    auto start = line.find_first_not_of("0123456789 ");
    auto open = line.find('(', start);
    if (start == std::string::npos || open == std::string::npos || line.compare(start, 3, "+++") == 0 ||
        line.compare(start, 3, "---") == 0)
      continue;
    out.push_back({line.substr(start, open - start), line});
  }
  return out;
}

std::vector<Call> calls_in(const std::filesystem::path& log_file) {
  std::ifstream in(log_file);
  return calls_of(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::vector<std::string> folders_not_synced(const std::vector<Call>& calls, std::size_t until,
                                            const std::filesystem::path& under) {
  // Joining an empty name adds a trailing slash, so "/a/b/" matches "/a/b/c" but not the sibling
  // "/a/bc".
  const std::string prefix = (under / "").string();
  std::vector<std::string> out;
  for (std::size_t i = 0; i < calls.size() && i < until; ++i) {
    if ((calls[i].name != "mkdir" && calls[i].name != "mkdirat") || !calls[i].succeeded()) continue;
    const std::filesystem::path made = calls[i].first_string();
    if (made != under && !made.string().starts_with(prefix)) continue;
    bool synced = false;
    // A new folder's entry is stored in its parent, so the parent is what must be synced. The
    // search starts after the mkdir because an earlier sync could not have covered the entry.
    for (std::size_t j = i + 1; j < calls.size() && j < until && !synced; ++j)
      synced = calls[j].syncs(made.parent_path());
    if (!synced) out.push_back(made.string());
  }
  return out;
}

}  // namespace ovix::test::traced
