/*
 * Makes a recording script the default application for a fixed set of types by writing a desktop
 * entry and a mimeapps.list, then pointing the XDG variables of this process at them. What the
 * desktop opens is later read back from the script's call record. The environment change is
 * process-wide and is not undone, so a single shared instance is meant to be used.
 */
#include "recording_desktop.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ovix::test {
namespace {

constexpr const char* kHandler = "default-handler";
constexpr const char* kDesktopFile = "ovix-test-handler.desktop";
// Launchers and scripts too, so that a file the desktop would run shows up when it is handed over.
constexpr const char* kTypes[] = {"inode/directory",           "application/x-apple-diskimage",
                                  "application/octet-stream",  "application/x-desktop",
                                  "application/x-shellscript", "x-scheme-handler/http",
                                  "x-scheme-handler/https",    "x-scheme-handler/mailto"};

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace

RecordingDesktop::RecordingDesktop() {
  restore_handler();
  const auto data = tools_.dir() / "data";
  const auto config = tools_.dir() / "config";
  std::string types, defaults;
  for (const char* type : kTypes) {
    // The two files name the types differently: the desktop entry takes one list,
    // "inode/directory;...", while mimeapps.list takes a line for each,
    // "inode/directory=ovix-test-handler.desktop".
    types += std::string(type) + ";";
    defaults += std::string(type) + "=" + kDesktopFile + "\n";
  }
  write_text(data / "applications" / kDesktopFile,
             "[Desktop Entry]\nType=Application\nName=Test handler\nNoDisplay=true\nExec=" +
                 tools_.path(kHandler).string() + " %U\nMimeType=" + types + "\n");
  write_text(config / "mimeapps.list", "[Default Applications]\n" + defaults);
  // The system folders stay behind ours: they hold the type database that names a file's type.
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // An empty XDG_DATA_DIRS counts as unset and gets the standard default folders.
  std::string system_dirs = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (data.string() + ":" + system_dirs).c_str(), 1);
}

std::vector<std::vector<std::string>> RecordingDesktop::opened() const {
  return tools_.calls(kHandler);
}

// Polls the record every 10 ms, since the handler runs as a separate process. On a timeout the
// result is shorter than `count`, so callers must check its size.
std::vector<std::vector<std::string>> RecordingDesktop::wait_opened(std::size_t count) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (opened().size() < count && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return opened();
}

// Deletes just the record; the next start of the handler creates it anew. A missing record is no
// error.
void RecordingDesktop::clear() const {
  std::error_code ec;
  std::filesystem::remove(tools_.path(std::string(kHandler) + ".calls"), ec);
}

// The desktop entry and the record stay, so the types still resolve to this handler and earlier
// starts remain readable.
void RecordingDesktop::remove_handler() const {
  std::error_code ec;
  std::filesystem::remove(tools_.path(kHandler), ec);
}

void RecordingDesktop::restore_handler() const {
  tools_.write(kHandler, "exit 0");
}

// Built on the first call and kept until the program exits, when its folder is removed.
const RecordingDesktop& recording_desktop() {
  static const RecordingDesktop desktop;
  return desktop;
}

}  // namespace ovix::test
