/*
 * Checks the text of a desktop entry, above all how its Exec line quotes a path.
 */
#include "platform/linux/autostart.hpp"

#include <gtest/gtest.h>

namespace ovix::platform {
namespace {

TEST(Autostart, EntryQuotesThePath) {
  auto entry = autostart_entry("name", "/opt/my app/$bin\"x%");
  // In the entry, $ becomes \\$, a quote becomes \\" and % is doubled.
  EXPECT_NE(entry.find("Exec=\"/opt/my app/\\\\$bin\\\\\"x%%\"\n"), std::string::npos) << entry;
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\nName=name\n"));
}

}  // namespace
}  // namespace ovix::platform
