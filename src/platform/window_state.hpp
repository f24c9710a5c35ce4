#pragma once
// The main window's remembered state: size, position, maximized, visible, decorations, fullscreen.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/shell.hpp"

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
};

// The JSON form written to disk.
std::string to_text(const WindowState& state);
// Reads the stored form; nothing for a file that is not one (it is then ignored). Sizes below
// the minimum or absurdly large are refused.
std::optional<WindowState> from_text(std::string_view text, int min_width, int min_height);

std::optional<WindowState> load_window_state(const std::filesystem::path& file, int min_width,
                                             int min_height);
// Whole or not at all (temporary file renamed over the old one).
void save_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace ovix::platform
