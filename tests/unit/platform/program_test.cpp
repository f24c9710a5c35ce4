#include "platform/program.hpp"

#include <gtest/gtest.h>

namespace ovix::platform {
namespace {

TEST(Program, KnowsItsOwnExecutableAndArguments) {
  auto exe = executable_path();
  EXPECT_TRUE(exe.is_absolute()) << exe;
  EXPECT_EQ(exe.filename(), "unit_platform");
  auto args = program_arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(std::filesystem::path(args[0]).filename(), "unit_platform");
  // Every argument whole, none split or joined: gtest saw the same list.
  EXPECT_EQ(args.size(), static_cast<std::size_t>(testing::internal::GetArgvs().size()));
}

}  // namespace
}  // namespace ovix::platform
