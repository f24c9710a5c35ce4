/*
 * Turns start at login on by writing a desktop entry and off by deleting it, so the file's
 * presence is the setting.
 */
#include "platform/linux/autostart.hpp"

#include <system_error>

#include "platform/fs.hpp"

namespace ovix::platform {

std::string autostart_entry(const std::string& name, const std::filesystem::path& executable) {
  // Exec quoting: the path in double quotes with ", `, $ and \ escaped; % doubled.
  std::string quoted = "\"";
  for (char c : executable.string()) {
    if (c == '\\') {
      quoted += "\\\\\\\\";  // four in the file: one literal backslash
      continue;
    }
    // Two backslashes precede the character because the value is unescaped twice, first as an
    // entry string and then as a quoted argument: a$b is written a\\$b, read as a\$b, then as a$b.
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '%') quoted += '%';
    if (c == '\n' || c == '\r') continue;
    quoted += c;
  }
  quoted += "\"";
  std::string clean_name;
  for (char c : name)
    if (c != '\n' && c != '\r') clean_name += c;
  return "[Desktop Entry]\nType=Application\nName=" + clean_name + "\nExec=" + quoted +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Result<void> set_autostart(const std::filesystem::path& dir, const std::string& identifier,
                           const std::string& name, const std::filesystem::path& executable, bool enabled) {
  const auto file = dir / (identifier + ".desktop");
  std::error_code ec;
  if (!enabled) {
    // A file that is already gone does not set ec, so disabling twice succeeds.
    std::filesystem::remove(file, ec);
    if (ec) return fail(ec.message());
    return {};
  }
  if (auto made = files::make_folders(dir); !made) return made;
  return files::write_atomic(file, autostart_entry(name, executable));
}

}  // namespace ovix::platform
