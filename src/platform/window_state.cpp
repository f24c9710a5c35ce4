#include "platform/window_state.hpp"

#include <system_error>

#include "json/json.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"

namespace ovix::platform {

namespace {
constexpr int kMaxExtent = 32768;
// The file holds eight small fields: far less than this. A larger one is damaged.
constexpr std::size_t kStateFileLimit = 4096;
}  // namespace

std::string to_text(const WindowState& s) {
  json::Value v = json::Value::object();
  v.set("width", s.width);
  v.set("height", s.height);
  v.set("x", s.x ? json::Value(*s.x) : json::Value());
  v.set("y", s.y ? json::Value(*s.y) : json::Value());
  v.set("maximized", s.maximized);
  v.set("visible", s.visible);
  v.set("decorated", s.decorated);
  v.set("fullscreen", s.fullscreen);
  return json::write(v);
}

std::optional<WindowState> from_text(std::string_view text, int min_width, int min_height) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value& v = *parsed;
  auto integer = [&](const char* key) -> std::optional<int> {
    const json::Value* f = v.find(key);
    if (!f || !f->is_int() || f->as_int() < -kMaxExtent || f->as_int() > kMaxExtent) return std::nullopt;
    return static_cast<int>(f->as_int());
  };
  auto flag = [&](const char* key, bool& out) {
    const json::Value* f = v.find(key);
    if (!f || !f->is_bool()) return false;
    out = f->as_bool();
    return true;
  };
  WindowState s;
  auto w = integer("width");
  auto h = integer("height");
  if (!w || !h || *w < min_width || *h < min_height) return std::nullopt;
  s.width = *w;
  s.height = *h;
  s.x = integer("x");
  s.y = integer("y");
  if (!s.x || !s.y) s.x = s.y = std::nullopt;
  if (!flag("maximized", s.maximized) || !flag("visible", s.visible) || !flag("decorated", s.decorated) ||
      !flag("fullscreen", s.fullscreen))
    return std::nullopt;
  return s;
}

std::optional<WindowState> load_window_state(const std::filesystem::path& file, int min_width,
                                             int min_height) {
  // Read before the first save: a save killed half-way left its temporary beside the file.
  files::remove_stale_temporaries(file.parent_path());
  auto read = files::read_file(file, kStateFileLimit);
  if (read.refused()) OVIX_LOG(warn, "ovix::shell", "[OVIX] window-state.json not read: " + read.reason);
  if (!read.ok()) return std::nullopt;
  return from_text(read.bytes, min_width, min_height);
}

void save_window_state(const std::filesystem::path& file, const WindowState& state) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  (void)files::write_atomic(file, to_text(state));
}

}  // namespace ovix::platform
