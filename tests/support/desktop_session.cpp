/*
 * Collects settings and environment changes, then turns them into a shell script that runs inside
 * a private D-Bus session. The setters just append to two lists; run() writes the script, starts
 * the session through a pipe and gathers the output. The temporary folder holds the configuration,
 * the script and the error log, and is shared by successive runs.
 */
#include "desktop_session.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace ovix::test {
namespace {

// Makes one literal shell word. A quote inside closes the string, adds an escaped quote and opens
// it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void DesktopSession::set(std::string schema, std::string key, std::string value) {
  settings_.push_back({std::move(schema), std::move(key), std::move(value)});
}

void DesktopSession::manual_proxy(int port) {
  set("org.gnome.system.proxy", "mode", "'manual'");
  set("org.gnome.system.proxy", "ignore-hosts", "[]");
  for (const char* scheme : {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https"}) {
    set(scheme, "host", "'127.0.0.1'");
    set(scheme, "port", std::to_string(port));
  }
}

// The quotes added here belong to the GVariant string; run() quotes the whole value once more for
// the shell.
void DesktopSession::pac(const std::string& url) {
  set("org.gnome.system.proxy", "mode", "'auto'");
  set("org.gnome.system.proxy", "ignore-hosts", "[]");
  set("org.gnome.system.proxy", "autoconfig-url", quoted(url));
}

void DesktopSession::env(std::string name, std::optional<std::string> value) {
  env_.emplace_back(std::move(name), std::move(value));
}

std::string DesktopSession::run(const std::vector<std::string>& command) const {
  const auto& d = dir_.path();
  std::filesystem::create_directories(d / "config");
  // The XDG rules want the runtime folder open to its owner alone, hence the mode 0700 below.
  std::filesystem::create_directories(d / "run");
  ::chmod((d / "run").c_str(), 0700);
  std::ostringstream script;
  script << "unset GSETTINGS_BACKEND XDG_CURRENT_DESKTOP http_proxy https_proxy HTTPS_PROXY all_proxy "
            "ALL_PROXY no_proxy NO_PROXY\n";
  // A setting that fails ends the script with status 3, so the command never runs with half the
  // settings.
  for (const auto& s : settings_)
    script << "gsettings set " << quoted(s[0]) << " " << quoted(s[1]) << " " << quoted(s[2])
           << " || exit 3\n";
  if (gnome) script << "export XDG_CURRENT_DESKTOP=GNOME\n";
  // These lines come after the unset line and the desktop's name, so a variable given here
  // overrides both.
  for (const auto& [name, value] : env_)
    script << (value ? "export " + name + "=" + quoted(*value) : "unset " + name) << "\n";
  script << "exec";
  for (const auto& part : command) script << " " << quoted(part);
  script << "\n";
  std::ofstream(d / "session.sh") << script.str();

  // The bus starts dconf-service with the bus's own environment: the private folders go there.
  const std::string line = "env XDG_CONFIG_HOME=" + quoted((d / "config").string()) +
                           " XDG_RUNTIME_DIR=" + quoted((d / "run").string()) + " dbus-run-session -- sh " +
                           quoted((d / "session.sh").string()) + " 2>>" + quoted((d / "errors.log").string());
  std::string out;
  if (FILE* pipe = ::popen(line.c_str(), "r")) {
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
      out.append(buffer.data(), n);
    ::pclose(pipe);
  }
  return out;
}

// Holds the errors of every run so far, as run() appends to the log; empty when there is no log
// yet.
std::string DesktopSession::errors() const {
  std::ifstream in(dir_.path() / "errors.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ovix::test
