// The window's remembered state: its file form, and files that are not ours.
#include "platform/window_state.hpp"

#include <gtest/gtest.h>

#include "support/fake_tools.hpp"
#include "support/log_sink.hpp"
#include "support/strange_files.hpp"

namespace ovix::platform {

void PrintTo(const WindowState& s, std::ostream* os) {
  *os << window_state_text(s);
}

namespace {

WindowState placed(std::optional<int> x, std::optional<int> y) {
  WindowState s;
  s.width = 1200;
  s.height = 800;
  s.x = x;
  s.y = y;
  return s;
}

TEST(WindowState, WrittenBytesReadBack) {
  WindowState s = placed(10, -20);
  s.maximized = true;
  EXPECT_EQ(window_state_text(s),
            R"({"width":1200,"height":800,"x":10,"y":-20,"maximized":true,"visible":true,"decorated":true,)"
            R"("fullscreen":false})");
  EXPECT_EQ(read_window_state(window_state_text(s), 900, 600), s);
  WindowState unplaced = placed(std::nullopt, std::nullopt);
  unplaced.visible = false;
  EXPECT_EQ(window_state_text(unplaced),
            R"({"width":1200,"height":800,"x":null,"y":null,"maximized":false,"visible":false,)"
            R"("decorated":true,"fullscreen":false})");
  EXPECT_EQ(read_window_state(window_state_text(unplaced), 900, 600), unplaced);
}

TEST(WindowState, DamagedFilesAndPositionsThatDoNotRead) {
  const std::string flags = R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false)";
  auto file = [&](std::string members) { return "{" + members + "," + flags + "}"; };
  const std::optional<WindowState> damaged;
  const WindowState unplaced = placed(std::nullopt, std::nullopt);
  struct Case {
    std::string text;
    std::optional<WindowState> want;
  };
  const Case cases[] = {
      {file(R"("width":1200,"height":800,"x":0,"y":0)"), placed(0, 0)},
      {file(R"("width":1200,"height":800,"x":-32768,"y":32768,"extra":[1])"), placed(-32768, 32768)},
      {"", damaged},
      {"null", damaged},
      {"[]", damaged},
      {"[1200,800,0,0,false,true,true,false]", damaged},  // the fields by position are no file of ours
      {R"({"width":1200})", damaged},
      {R"({"width":1200,"height":80)", damaged},
      {file(R"("width":100,"height":100,"x":0,"y":0)"), damaged},  // below the minimum
      {file(R"("width":32769,"height":800,"x":0,"y":0)"), damaged},
      {file(R"("width":1e9,"height":800,"x":0,"y":0)"), damaged},
      {file(R"("width":1200.0,"height":800,"x":0,"y":0)"), damaged},
      {file(R"("width":"1200","height":800,"x":0,"y":0)"), damaged},
      {R"({"width":1200,"height":800,"x":0,"y":0,"maximized":"no","visible":true,"decorated":true,)"
       R"("fullscreen":false})",
       damaged},
      {R"({"width":1200,"height":800,"x":0,"y":0,"visible":true,"decorated":true,"fullscreen":false})",
       damaged},
      // A repeated key makes the file damaged, whichever copy would have read.
      {file(R"("width":1200,"height":800,"width":1300,"x":0,"y":0)"), damaged},
      {file(R"("width":1200,"height":800,"x":0,"y":0,"x":5)"), damaged},
      {R"({"width":1200,"height":800,"x":0,"y":0,"maximized":false,"visible":true,"decorated":true,)"
       R"("fullscreen":false,"fullscreen":false})",
       damaged},
      // A position that does not read leaves the window unplaced; the rest still holds.
      {file(R"("width":1200,"height":800,"x":"left","y":0)"), unplaced},
      {file(R"("width":1200,"height":800,"x":0,"y":32769)"), unplaced},
      {file(R"("width":1200,"height":800,"x":1.5,"y":0)"), unplaced},
      {file(R"("width":1200,"height":800,"x":{"a":1},"y":[0])"), unplaced},
      {file(R"("width":1200,"height":800,"y":0)"), unplaced},
      {file(R"("width":1200,"height":800)"), unplaced},
  };
  for (const auto& c : cases) EXPECT_EQ(read_window_state(c.text, 900, 600), c.want) << c.text;
}

TEST(WindowState, AStateFileThatIsNoFileOfOursIsIgnoredAndLogged) {
  test::TempDir tmp;
  const auto file = tmp.path() / "window-state.json";
  std::vector<std::string> lines;
  test::ScopedLogSink sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::warn) lines.emplace_back(message);
  });
  WindowState s;
  s.width = 1200;
  s.height = 800;
  for (test::Strange strange : test::kStrangeFiles) {
    ASSERT_TRUE(test::put_strange(file, strange)) << test::name_of(strange);
    lines.clear();
    EXPECT_FALSE(load_window_state(file, 900, 600)) << test::name_of(strange);
    ASSERT_EQ(lines.size(), 1u) << test::name_of(strange);
    EXPECT_TRUE(lines[0].starts_with("[OVIX] window-state.json not read: ")) << lines[0];
    // The next save puts a file of ours in place of a FIFO or a huge file.
    save_window_state(file, s);
    EXPECT_EQ(load_window_state(file, 900, 600).has_value(), strange != test::Strange::folder);
  }
}

}  // namespace
}  // namespace ovix::platform
