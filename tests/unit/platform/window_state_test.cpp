// The window's remembered state: its file form, and files that are not ours.
#include "platform/window_state.hpp"

#include <gtest/gtest.h>

#include "support/fake_tools.hpp"
#include "support/log_sink.hpp"
#include "support/strange_files.hpp"

namespace ovix::platform {
namespace {

TEST(WindowState, RoundTripAndRefusals) {
  WindowState s;
  s.width = 1200;
  s.height = 800;
  s.x = 10;
  s.y = -20;
  s.maximized = true;
  auto back = from_text(to_text(s), 900, 600);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 1200);
  EXPECT_EQ(back->height, 800);
  EXPECT_EQ(back->x, 10);
  EXPECT_EQ(back->y, -20);
  EXPECT_TRUE(back->maximized);
  EXPECT_FALSE(back->fullscreen);
  EXPECT_TRUE(back->decorated);

  for (const char* bad :
       {"", "null", "[]", "{\"width\":1200}",
        "{\"width\":100,\"height\":100,\"x\":0,\"y\":0,"
        "\"maximized\":false,\"visible\":true,\"decorated\":true,\"fullscreen\":false}",
        "{\"width\":1e9,\"height\":800,\"x\":0,\"y\":0,\"maximized\":false,\"visible\":true,"
        "\"decorated\":true,\"fullscreen\":false}",
        "{\"width\":1200,\"height\":800,\"x\":0,\"y\":0,\"maximized\":\"no\",\"visible\":true,"
        "\"decorated\":true,\"fullscreen\":false}",
        "{\"width\":1200,\"height\":80"})
    EXPECT_FALSE(from_text(bad, 900, 600)) << bad;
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
