#include "platform/window_state.hpp"

#include "json/json.hpp"
#include "json/record.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"

namespace ovix::platform {

namespace {

constexpr int kMaxExtent = 32768;
// The file holds eight small fields: far less than this. A larger one is damaged.
constexpr std::size_t kStateFileLimit = 4096;

// The file's own form. The position is taken as any value and judged after reading, so that a
// place that does not read costs the window its place and not the rest of the file.
struct StateFile {
  int width = 0;
  int height = 0;
  json::Value x;
  json::Value y;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

constexpr auto json_form(json::Of<StateFile>) {
  return json::record<StateFile>(
      "WindowState", json::field("width", &StateFile::width), json::field("height", &StateFile::height),
      json::defaulted("x", &StateFile::x), json::defaulted("y", &StateFile::y),
      json::field("maximized", &StateFile::maximized), json::field("visible", &StateFile::visible),
      json::field("decorated", &StateFile::decorated), json::field("fullscreen", &StateFile::fullscreen));
}

bool within(int extent, int least) {
  return extent >= -kMaxExtent && extent <= kMaxExtent && extent >= least;
}

std::optional<int> coordinate(const json::Value& v) {
  if (!v.is_int() || v.as_int() < -kMaxExtent || v.as_int() > kMaxExtent) return std::nullopt;
  return static_cast<int>(v.as_int());
}

json::Value coordinate_value(const std::optional<int>& c) {
  return c ? json::Value(*c) : json::Value();
}

}  // namespace

std::string window_state_text(const WindowState& s) {
  StateFile file{s.width,     s.height,  coordinate_value(s.x), coordinate_value(s.y),
                 s.maximized, s.visible, s.decorated,           s.fullscreen};
  return json::write(json::write_record(file));
}

std::optional<WindowState> read_window_state(std::string_view text, int min_width, int min_height) {
  auto file = json::decode_object<StateFile>(text);
  if (!file || !within(file->width, min_width) || !within(file->height, min_height)) return std::nullopt;
  WindowState s{file->width,     file->height,  coordinate(file->x), coordinate(file->y),
                file->maximized, file->visible, file->decorated,     file->fullscreen};
  if (!s.x || !s.y) s.x = s.y = std::nullopt;
  return s;
}

std::optional<WindowState> load_window_state(const std::filesystem::path& file, int min_width,
                                             int min_height) {
  // Read before the first save: a save killed half-way left its temporary beside the file.
  files::remove_stale_temporaries(file.parent_path());
  auto read = files::read_file(file, kStateFileLimit);
  if (read.refused()) OVIX_LOG(warn, "ovix::shell", "[OVIX] window-state.json not read: " + read.reason);
  if (!read.ok()) return std::nullopt;
  return read_window_state(read.bytes, min_width, min_height);
}

void save_window_state(const std::filesystem::path& file, const WindowState& state) {
  (void)files::make_folders(file.parent_path());
  (void)files::write_atomic(file, window_state_text(state));
}

}  // namespace ovix::platform
