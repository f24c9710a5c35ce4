#pragma once
// A private desktop session for the system's proxy settings: a D-Bus session bus of its own
// (dbus-run-session, which starts dconf-service and GIO's PAC runner on it when asked), a dconf
// database and runtime folder of its own, and the desktop's settings written with gsettings, as
// the desktop's Settings write them. Nothing of the machine's own settings is read or changed.
//
//   test::DesktopSession desktop;
//   desktop.manual_proxy(proxy.port());
//   auto out = desktop.run({OVIX_PROXY_CHILD, "https://127.0.0.1:1/"});
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_tools.hpp"

namespace ovix::test {

class DesktopSession {
 public:
  DesktopSession() = default;

  // gsettings set SCHEMA KEY VALUE, VALUE in GVariant text ("'manual'", "[]", "3128", "true").
  void set(std::string schema, std::string key, std::string value);
  // The desktop's manual proxy for http and https at 127.0.0.1:`port`, ignoring no host.
  void manual_proxy(int port);
  // Automatic configuration from the PAC file at `url`, ignoring no host.
  void pac(const std::string& url);
  // An environment variable of the command run; none leaves it unset (the default for every
  // proxy variable).
  void env(std::string name, std::optional<std::string> value);
  // Without it the session names no desktop (XDG_CURRENT_DESKTOP unset): GIO then reads the
  // environment.
  bool gnome = true;

  // Writes the settings and runs `command` in the session; answers its standard output.
  std::string run(const std::vector<std::string>& command) const;
  // What the session's tools wrote to their standard error (for a failure message).
  std::string errors() const;

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::vector<std::vector<std::string>> settings_;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_;
};

}  // namespace ovix::test
