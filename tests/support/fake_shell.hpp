#pragma once
// A platform::Shell for tests: records emitted events, answers a configurable data folder and
// runs main-loop work inline. Thread-safe.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace ovix::test {

struct EmittedEvent {
  std::string name;
  std::string payload_json;
};

class FakeShell : public platform::Shell {
 public:
  std::string identifier() const override { return identifier_; }
  void emit(const std::string& event, const std::string& payload_json) override;
  std::optional<std::filesystem::path> app_data_dir() const override;
  std::optional<std::filesystem::path> resource_dir() const override;
  void run_on_main(std::function<void()> fn) override { fn(); }
  void bring_main_to_front() override;
  Result<void> open_site_window(const platform::SiteWindowOptions& options) override;
  void close_window(const std::string& label) override;
  void close_site_session(const std::string& label) override;
  void show_dialog(const platform::MessageDialog& dialog, std::function<void(bool)> answer) override;
  Result<void> set_start_at_login(bool enabled) override;
  void exit(int code) override;
  void restart(const std::filesystem::path& executable = {}) override;
  void relaunch(const std::filesystem::path& program, std::vector<std::string> args) override;

  void set_identifier(std::string id) { identifier_ = std::move(id); }
  void set_app_data_dir(std::optional<std::filesystem::path> dir);
  void set_resource_dir(std::optional<std::filesystem::path> dir);
  // Answer given to show_dialog (true: OK).
  void set_dialog_answer(bool ok);
  // open_site_window throws std::runtime_error(what) from now on (a body that fails unexpectedly).
  void throw_from_site_window(std::string what);

  std::vector<EmittedEvent> events() const;
  // Payloads of the events with this name, in emission order.
  std::vector<std::string> payloads(const std::string& name) const;
  void clear_events();

  int front_calls() const;
  std::vector<platform::SiteWindowOptions> opened_windows() const;
  std::vector<std::string> closed_windows() const;
  // The site windows closed with their website data.
  std::vector<std::string> closed_site_sessions() const;
  std::vector<platform::MessageDialog> dialogs() const;
  std::optional<bool> start_at_login() const;
  std::optional<int> exit_code() const;
  std::optional<std::filesystem::path> restarted_with() const;
  // The program and arguments of the last relaunch().
  std::optional<std::vector<std::string>> relaunched_with() const;

 private:
  mutable std::mutex mu_;
  std::string identifier_ = "app.ovix.optimizer.test";
  std::vector<EmittedEvent> events_;
  std::optional<std::filesystem::path> data_dir_;
  std::optional<std::filesystem::path> resource_dir_;
  bool dialog_answer_ = false;
  std::optional<std::string> site_window_throws_;
  int front_calls_ = 0;
  std::vector<platform::SiteWindowOptions> opened_;
  std::vector<std::string> closed_;
  std::vector<std::string> closed_sessions_;
  std::vector<platform::MessageDialog> dialogs_;
  std::optional<bool> start_at_login_;
  std::optional<int> exit_code_;
  std::optional<std::filesystem::path> restarted_;
  std::optional<std::vector<std::string>> relaunched_;
};

}  // namespace ovix::test
