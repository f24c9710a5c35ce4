#pragma once
// The main window's remembered state: size, position, maximized, visible, decorations, fullscreen.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovix::platform {

struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

// The JSON form written to disk.
std::string window_state_text(const WindowState& state);
// Reads the stored form; nothing for a file that is damaged (it is then ignored): not an object of
// the record's fields, a field repeated, a size that is not an integer from the minimum to 32768, a
// flag that is not a boolean. A position that is no integer within ±32768 leaves the window
// unplaced (x and y both none), the rest of the file still holds.
std::optional<WindowState> read_window_state(std::string_view text, int min_width, int min_height);

std::optional<WindowState> load_window_state(const std::filesystem::path& file, int min_width,
                                             int min_height);
// Whole or not at all (temporary file renamed over the old one).
void save_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace ovix::platform
