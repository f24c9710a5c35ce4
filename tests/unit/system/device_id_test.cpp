#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/fs.hpp"
#include "support/fake_tools.hpp"
#include "support/log_sink.hpp"
#include "support/strange_files.hpp"
#include "system/system.hpp"

namespace ovix::system {
namespace {

// The identifiers below pin the device salt: they must never change between releases.
constexpr const char* uuid_upper = "4C4C4544-0042-3510-8052-B4C04F4B4D32";
constexpr const char* id_upper = "e7383b8e5c0c6572b67ac0501056265d";
constexpr const char* id_lower = "9d55779b1b39d8ca6575438eda2e5d0a";

std::string ioreg_output(const std::string& uuid_line) {
  return "+-o J316sAP  <class IOPlatformExpertDevice, id 0x100000209, registered, matched, active, busy 0>\n"
         "    {\n"
         "      \"IOPlatformSerialNumber\" = \"C02XXXXXXXX\"\n" +
         uuid_line +
         "      \"IOBusyInterest\" = \"IOCommandGate is not serialized\"\n"
         "    }\n";
}

class DeviceId : public ::testing::Test {
 protected:
  std::string file_text() {
    auto read = files::read_file(data.path() / "device.json", 1 << 20);
    return read.ok() ? read.bytes : "<missing>";
  }
  void put_file(const std::string& text) {
    ASSERT_TRUE(files::write_atomic(data.path() / "device.json", text).ok());
  }
  static bool is_random_id(const std::string& id) {
    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(id, form);
  }

  test::FakeTools tools;
  test::TempDir data;
};

TEST_F(DeviceId, FromHardwareIsStableAndStored) {
  tools.write_answer("ioreg",
                     ioreg_output(std::string("      \"IOPlatformUUID\" = \"") + uuid_upper + "\"\n"));
  put_file(R"({"deviceId":"0b0c3f1e-8f7a-4c37-9a8e-6e9f6e4d8b11","source":"random"})");
  EXPECT_EQ(load_device_id(data.path(), tools.table()), id_upper);
  EXPECT_EQ(file_text(), std::string(R"({"deviceId":")") + id_upper + R"(","source":"hardware"})");
  EXPECT_EQ(load_device_id(data.path(), tools.table()), id_upper);
  auto calls = tools.calls("ioreg");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"-rd1", "-c", "IOPlatformExpertDevice"}));
}

TEST_F(DeviceId, UuidLineParsing) {
  struct Case {
    std::string lines;
    std::string want;
  };
  const std::string u = uuid_upper;
  const Case cases[] = {
      // A shortened value is skipped for a later good line.
      {"  \"IOPlatformUUID\" = \"4C4C4544-0042\"\n  \"IOPlatformUUID\" = \"" + u + "\"\n", id_upper},
      // Carriage returns, white space and extra quotes around the value.
      {"  \"IOPlatformUUID\" =\u3000 \"\"" + u + "\"\"  \r\n", id_upper},
      // Letter case is hashed as printed.
      {"\"IOPlatformUUID\" = \"4c4c4544-0042-3510-8052-b4c04f4b4d32\"\n", id_lower},
      // Without quotes around the key it is not the key.
      {"IOPlatformUUID = \"" + u + "\"\n  \"IOPlatformUUID\" = \"" + u + "\"\n", id_upper},
  };
  for (const auto& c : cases) {
    tools.write_answer("ioreg", ioreg_output(c.lines));
    EXPECT_EQ(load_device_id(data.path(), tools.table()), c.want) << c.lines;
  }
  // The exit status is not looked at.
  tools.write_answer("ioreg", ioreg_output("\"IOPlatformUUID\" = \"" + u + "\"\n"), 1);
  EXPECT_EQ(load_device_id(data.path(), tools.table()), id_upper);
}

TEST_F(DeviceId, StoredIdentifierIsUsedUnchanged) {
  // No ioreg on this machine (the fake was never written). "source" is never read back, so
  // whatever it holds, or its absence, does not matter.
  for (const std::string stored : {R"({"deviceId":"abc","source":"hardware"})", R"({"deviceId":"abc"})",
                                   R"({"source":5,"deviceId":"abc","other":[1]})"}) {
    put_file(stored);
    EXPECT_EQ(load_device_id(data.path(), tools.table()), "abc") << stored;
    EXPECT_EQ(file_text(), stored);  // not rewritten
  }

  // An ioreg without a usable line takes the same path.
  tools.write_answer("ioreg", ioreg_output("  \"IOPlatformUUID\" = \"short\"\n"));
  EXPECT_EQ(load_device_id(data.path(), tools.table()), "abc");
}

TEST_F(DeviceId, UnusableFileGivesANewRandomIdentifierThatIsKept) {
  const std::string contents[] = {
      "<no file>",
      R"({"deviceId":5,"source":"random"})",
      R"({"deviceId":null})",
      R"({"source":"random"})",
      R"({"deviceId":"abc","deviceId":"abd"})",
      R"({"deviceId":"abc","source":"random","source":"hardware"})",
      "[]",
      R"(["abc","random"])",
      "not json",
      "{\"deviceId\":\"\xff\"}",
      "",
  };
  for (const auto& content : contents) {
    std::filesystem::remove(data.path() / "device.json");
    if (content != "<no file>") put_file(content);
    std::string id = load_device_id(data.path(), tools.table());
    EXPECT_TRUE(is_random_id(id)) << content << " -> " << id;
    EXPECT_EQ(file_text(), R"({"deviceId":")" + id + R"(","source":"random"})");
    EXPECT_EQ(load_device_id(data.path(), tools.table()), id) << content;  // the next start reads it back
  }
}

TEST_F(DeviceId, AFileThatIsNoFileOfOursIsDamagedAndLogged) {
  const auto file = data.path() / "device.json";
  std::vector<std::string> lines;
  test::ScopedLogSink sink([&](log::Level level, std::string_view, std::string_view message) {
    if (level == log::Level::warn) lines.emplace_back(message);
  });
  for (test::Strange s : test::kStrangeFiles) {
    ASSERT_TRUE(test::put_strange(file, s)) << test::name_of(s);
    lines.clear();
    std::string id = load_device_id(data.path(), tools.table());
    EXPECT_TRUE(is_random_id(id)) << test::name_of(s) << " -> " << id;
    ASSERT_FALSE(lines.empty()) << test::name_of(s);
    EXPECT_TRUE(lines[0].starts_with("[OVIX] device.json not read: ")) << lines[0];
    if (s == test::Strange::folder) {
      EXPECT_TRUE(lines.back().starts_with("[OVIX] device.json not written: ")) << lines.back();
    } else {  // replaced by a file of ours, which the next start reads back
      EXPECT_TRUE(test::is_regular(file)) << test::name_of(s);
      EXPECT_EQ(load_device_id(data.path(), tools.table()), id) << test::name_of(s);
    }
  }
}

TEST_F(DeviceId, UnwritableFolderGivesADifferentIdentifierEachStart) {
  // A regular file where the folder should be: nothing can be written below it.
  std::filesystem::path not_a_dir = data.path() / "blocked";
  ASSERT_TRUE(files::write_atomic(not_a_dir, "x").ok());
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.insert(load_device_id(not_a_dir, tools.table()));
  EXPECT_EQ(ids.size(), 3u);
  for (const auto& id : ids) EXPECT_TRUE(is_random_id(id));
}

}  // namespace
}  // namespace ovix::system
