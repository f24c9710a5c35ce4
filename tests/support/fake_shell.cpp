/*
 * Stands in for the application's shell by recording what it is asked to do instead of doing it.
 * Code under test calls the shell's operations, while the test sets the folders, the dialog answer
 * and the failure beforehand and reads the records afterwards. One mutex guards all of this state,
 * so both sides may run on different threads, and the readers return copies that later calls do
 * not change.
 */
#include "fake_shell.hpp"

#include <stdexcept>

namespace ovix::test {

void FakeShell::emit(const std::string& event, const std::string& payload_json) {
  std::lock_guard lock(mu_);
  events_.push_back({event, payload_json});
}

std::optional<std::filesystem::path> FakeShell::app_data_dir() const {
  std::lock_guard lock(mu_);
  return data_dir_;
}

std::optional<std::filesystem::path> FakeShell::resource_dir() const {
  std::lock_guard lock(mu_);
  return resource_dir_;
}

void FakeShell::bring_main_to_front() {
  std::lock_guard lock(mu_);
  ++front_calls_;
}

Result<void> FakeShell::open_site_window(const platform::SiteWindowOptions& options) {
  std::lock_guard lock(mu_);
  // Throws before the window is recorded, so opened_windows() lists successful calls alone. The
  // lock is released as the exception leaves.
  if (site_window_throws_) throw std::runtime_error(*site_window_throws_);
  opened_.push_back(options);
  return {};
}

// The failure stays in force for every later open_site_window() call, not just the next one.
void FakeShell::throw_from_site_window(std::string what) {
  std::lock_guard lock(mu_);
  site_window_throws_ = std::move(what);
}

void FakeShell::close_window(const std::string& label) {
  std::lock_guard lock(mu_);
  closed_.push_back(label);
}

void FakeShell::close_site_session(const std::string& label) {
  std::lock_guard lock(mu_);
  closed_sessions_.push_back(label);
}

// Answers at once, on the caller's thread, with the value last given to set_dialog_answer().
void FakeShell::show_dialog(const platform::MessageDialog& dialog, std::function<void(bool)> answer) {
  bool ok;
  {
    std::lock_guard lock(mu_);
    dialogs_.push_back(dialog);
    ok = dialog_answer_;
  }
  // Called after the lock is released, so that the callback may use this shell again without
  // blocking on the mutex. An empty callback is skipped.
  if (answer) answer(ok);
}

Result<void> FakeShell::set_start_at_login(bool enabled) {
  std::lock_guard lock(mu_);
  start_at_login_ = enabled;
  return {};
}

// The process goes on running; a later call replaces the code.
void FakeShell::exit(int code) {
  std::lock_guard lock(mu_);
  exit_code_ = code;
}

// Leaves the exit code alone, unlike relaunch().
void FakeShell::restart(const std::filesystem::path& executable) {
  std::lock_guard lock(mu_);
  restarted_ = executable;
}

void FakeShell::relaunch(const std::filesystem::path& program, std::vector<std::string> args) {
  std::lock_guard lock(mu_);
  // The program goes first, as in argv: /bin/app with {"-x"} is kept as {"/bin/app", "-x"}.
  args.insert(args.begin(), program.string());
  relaunched_ = std::move(args);
  exit_code_ = 0;
}

void FakeShell::set_app_data_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(mu_);
  data_dir_ = std::move(dir);
}

void FakeShell::set_resource_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(mu_);
  resource_dir_ = std::move(dir);
}

void FakeShell::set_dialog_answer(bool ok) {
  std::lock_guard lock(mu_);
  dialog_answer_ = ok;
}

std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

// Matches the whole event name and keeps the order in which the events were emitted.
std::vector<std::string> FakeShell::payloads(const std::string& name) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e.payload_json);
  return out;
}

void FakeShell::clear_events() {
  std::lock_guard lock(mu_);
  events_.clear();
}

int FakeShell::front_calls() const {
  std::lock_guard lock(mu_);
  return front_calls_;
}

std::vector<platform::SiteWindowOptions> FakeShell::opened_windows() const {
  std::lock_guard lock(mu_);
  return opened_;
}

std::vector<std::string> FakeShell::closed_site_sessions() const {
  std::lock_guard lock(mu_);
  return closed_sessions_;
}

std::vector<std::string> FakeShell::closed_windows() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::vector<platform::MessageDialog> FakeShell::dialogs() const {
  std::lock_guard lock(mu_);
  return dialogs_;
}

std::optional<bool> FakeShell::start_at_login() const {
  std::lock_guard lock(mu_);
  return start_at_login_;
}

std::optional<int> FakeShell::exit_code() const {
  std::lock_guard lock(mu_);
  return exit_code_;
}

std::optional<std::vector<std::string>> FakeShell::relaunched_with() const {
  std::lock_guard lock(mu_);
  return relaunched_;
}

std::optional<std::filesystem::path> FakeShell::restarted_with() const {
  std::lock_guard lock(mu_);
  return restarted_;
}

}  // namespace ovix::test
