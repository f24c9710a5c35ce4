// The control program's answer reader, the texts around a start, and real runs of a fake program.
#include "optimizer/engine/ctl.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "json/json.hpp"
#include "support/fake_tools.hpp"

namespace ovix::optimizer {
namespace {

using namespace std::chrono_literals;

// The members stand in the same order as the positions of an array answer, so
// [false,"e",false,true,false] reads straight across as ok, error, connected, configured, enabled.
struct Expect {
  bool ok;
  std::optional<std::string> error;
  std::optional<bool> connected;
  std::optional<bool> configured;
  std::optional<bool> enabled;
};

// An absent flag differs from a false one here: an empty optional compares unequal to one that
// holds false, so a member missing from the answer must stay empty.
void expect_result(const CtlResult& r, const Expect& e) {
  EXPECT_EQ(r.ok, e.ok);
  EXPECT_EQ(r.error, e.error);
  EXPECT_EQ(r.connected, e.connected);
  EXPECT_EQ(r.configured, e.configured);
  EXPECT_EQ(r.enabled, e.enabled);
}

TEST(CtlAnswer, ReadingRules) {
  const std::optional<std::string> bad = kUnreadableAnswer;
  struct Case {
    const char* out;
    Expect want;
  };
  // Only the last line that isn't blank is read, and there is no falling back to an earlier one,
  // so a good line followed by "not json" is unreadable. A missing "ok" counts as false with no
  // error, while a member of the wrong type, a repeated key or a sixth array element spoils the
  // whole answer.
  const Case cases[] = {
      {R"({"ok":true,"connected":true})", {true, {}, true, {}, {}}},
      {"progress...\r\n  {\"ok\":false,\"error\":\"boom\"}  \r\n\n \n", {false, "boom", {}, {}, {}}},
      {R"({"ok":true,"error":null,"connected":null,"configured":false,"enabled":true,"extra":[1]})",
       {true, {}, {}, false, true}},
      {"{}", {false, {}, {}, {}, {}}},
      {R"([true,null,true])", {true, {}, true, {}, {}}},
      {R"([false,"e",false,true,false])", {false, "e", false, true, false}},
      {"[]", {false, {}, {}, {}, {}}},
      // Unreadable answers.
      {R"([true,null,true,true,true,true])", {false, bad, {}, {}, {}}},
      {R"({"ok":true,"ok":true})", {false, bad, {}, {}, {}}},
      {R"({"ok":"true"})", {false, bad, {}, {}, {}}},
      {R"({"ok":1})", {false, bad, {}, {}, {}}},
      {R"({"ok":true,"connected":"yes"})", {false, bad, {}, {}, {}}},
      {R"({"ok":true} trailing)", {false, bad, {}, {}, {}}},
      {R"({"ok":true}{"ok":true})", {false, bad, {}, {}, {}}},
      {"\"ok\"", {false, bad, {}, {}, {}}},
      {"{\"ok\":true}\nnot json\n", {false, bad, {}, {}, {}}},
      {"", {false, bad, {}, {}, {}}},
      {"\n \n", {false, bad, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    expect_result(read_ctl_answer(c.out), c.want);
  }
}

TEST(CtlTexts, ExplainActivate) {
  const std::string prefix = "网络优化扩展未能激活";
  EXPECT_EQ(explain_activate(std::nullopt), prefix + "。请在「系统设置 → 隐私与安全性」中允许后重试。");
  for (const char* e : {"needs approval", "Permission denied", "the user declined"})
    EXPECT_EQ(explain_activate(std::string(e)),
              prefix + "：需要您在「系统设置 → 隐私与安全性」中点击「允许」。")
        << e;
  // Text that matches none of the approval wordings is passed on unchanged after the prefix.
  EXPECT_EQ(explain_activate(std::string("Denied by User")), prefix + "：Denied by User");  // case-sensitive
  EXPECT_EQ(explain_activate(std::string("extension busy")), prefix + "：extension busy");
  // An empty error is still an error text: it gives the bare prefix and colon, while nullopt
  // selects the hint about system settings.
  EXPECT_EQ(explain_activate(std::string()), prefix + "：");
}

TEST(CtlTexts, GatewayChoice) {
  const std::string builtin = gateway_url(json::Value::object());
  EXPECT_EQ(builtin.rfind("wss://", 0), 0u);
  EXPECT_NE(builtin.find("/static/learn"), std::string::npos);
  // The parse result is dereferenced unchecked, so each text given here has to be valid JSON.
  auto with = [](const char* text) { return gateway_url(*json::parse(text)); };
  EXPECT_EQ(with(R"({"gatewayUrl":"   "})"), builtin);
  EXPECT_EQ(with(R"({"gatewayUrl":5})"), builtin);
  EXPECT_EQ(with(R"({"gatewayUrl":null})"), builtin);
  EXPECT_EQ(with(R"(["wss://x"])"), builtin);
  EXPECT_EQ(with("null"), builtin);
  // Blankness is tested on the trimmed text, but the address itself is handed back with its
  // spaces.
  EXPECT_EQ(with(R"({"gatewayUrl":" wss://gw.test/x "})"), " wss://gw.test/x ");

  EXPECT_FALSE(gateway_url_is_unsafe(builtin));
  EXPECT_FALSE(gateway_url_is_unsafe(" wss://gw.test/x "));
  // The address becomes an argument of its own on the control program's command line, where
  // leading dashes could be read as an option.
  EXPECT_TRUE(gateway_url_is_unsafe("--token=x"));
  EXPECT_TRUE(gateway_url_is_unsafe("wss://gw.test/\nx"));
  EXPECT_TRUE(gateway_url_is_unsafe(std::string("wss://a\0b", 9)));
}

TEST(CtlTexts, MaskSecret) {
  EXPECT_EQ(mask_secret("bad token tok-1 (tok-1)", "tok-1"), "bad token ****** (******)");
  // An empty secret has to leave the text alone, since an empty string matches at each position.
  EXPECT_EQ(mask_secret("nothing here", ""), "nothing here");
  // Each match is replaced by six stars whatever its length, so four matches give 24.
  EXPECT_EQ(mask_secret("aaaa", "a"), "************************");
}

class CtlRun : public ::testing::Test {
 protected:
  // Writes the script anew and returns its path; gtest builds a new fixture for each test, so
  // recorded calls don't carry over.
  std::string ctl(std::string_view body) { return tools.write("ovixctl", body).string(); }
  test::FakeTools tools;
};

TEST_F(CtlRun, PassesEachArgumentAndReadsTheLastLine) {
  // A failing exit status with a good answer line is taken at its word.
  std::string path = ctl("echo 'starting…'\necho '{\"ok\":true,\"connected\":true}'\necho oops >&2\nexit 3");
  // The gateway and the token hold spaces to show that arguments arrive whole, with no shell
  // splitting them. The "oops" on standard error must not be taken for the last line.
  CtlResult r = run_ctl(path, {"start", "--gateway", "wss://g w/", "--token", " t0k "});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.connected, true);
  ASSERT_EQ(tools.calls("ovixctl").size(), 1u);
  EXPECT_EQ(tools.calls("ovixctl")[0],
            (std::vector<std::string>{"start", "--gateway", "wss://g w/", "--token", " t0k "}));
}

TEST_F(CtlRun, FailuresBecomeNotOk) {
  // Exits at once without a word.
  expect_result(run_ctl(ctl("exit 0"), {"status"}), {false, std::string(kUnreadableAnswer), {}, {}, {}});
  // Killed by a signal after a partial line.
  expect_result(run_ctl(ctl("printf '{\"ok\":tr'\nkill -9 $$"), {"status"}),
                {false, std::string(kUnreadableAnswer), {}, {}, {}});
  // Missing program: the system's text.
  CtlResult missing = run_ctl((tools.dir() / "absent").string(), {"activate"});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "No such file or directory");
  // An argument holding NUL is never run truncated.
  std::string path = tools.write("ctl-nul", "echo '{\"ok\":true}'").string();
  // The length 3 keeps the NUL inside the argument; the empty call list below then shows that the
  // program was not run at all.
  CtlResult nul = run_ctl(path, {"start", "--token", std::string("a\0b", 3)});
  EXPECT_FALSE(nul.ok);
  EXPECT_TRUE(tools.calls("ctl-nul").empty());
}

TEST_F(CtlRun, HangingProgramIsKilledAtTheTimeLimit) {
  std::string path = ctl("echo '{\"ok\":true}'\nsleep 30\n");
  auto t0 = std::chrono::steady_clock::now();
  // The script prints a good answer before it sleeps, so this also shows that a run ended by the
  // limit fails whatever it has printed.
  CtlResult r = run_ctl(path, {"activate"}, 300ms);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_NE(r.error->find("没有响应"), std::string::npos);
  // Five seconds leave room for a slow machine above the 300 ms limit, yet stay far below the
  // script's 30 second sleep.
  EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace ovix::optimizer
