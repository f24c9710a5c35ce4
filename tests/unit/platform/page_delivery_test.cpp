// How answers and events reach a page, with the real bridge and streams read as the engine reads
// them: which answer travels in the reply, frame order, the page load's token, block reuse.
#include "platform/page_delivery.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/json.hpp"
#include "platform/client_script.hpp"

namespace ovix::platform {
namespace {

using json::Value;

struct NoWindows : PageActions {
  Result<void> start_dragging(const std::string&) override { return {}; }
  void set_zoom(const std::string&, double) override {}
};

struct Harness {
  NoWindows windows;
  std::optional<Reply> kept;  // the reply of "later"
  Bridge bridge{{}, [this](CommandCall& c) { return app(c); }, windows};
  std::vector<std::function<void()>> posted;
  PageDelivery delivery{bridge, [this](std::function<void()> fn) { posted.push_back(std::move(fn)); },
                        [this] { return !posted.empty(); }};
  std::function<bool(const std::string&)> ours = [](const std::string&) { return true; };
  std::vector<std::string> woken;

  // "text": answers at once with a text of `length` characters; "later": keeps its reply; "emits":
  // emits an event as the shell does (posted), then answers at once.
  bool app(CommandCall& c) {
    if (c.name == "emits") {
      posted.push_back([this] { delivery.event("push-download", "{}", ours); });
      c.reply(Value(1));
      return true;
    }
    if (c.name == "text") {
      c.reply(Value(std::string(static_cast<std::size_t>(c.args.find("length")->as_int()), 'x')));
      return true;
    }
    if (c.name == "later") {
      kept = c.reply;
      return true;
    }
    return false;
  }

  std::string open(const std::string& window = "main") {
    auto token = std::make_shared<std::string>();
    *token = delivery.open(window, [this, token] { woken.push_back(*token); });
    return *token;
  }

  // What the reply carries for a call `id` of `cmd`.
  std::string call(const std::string& token, double id, const std::string& cmd,
                   const std::string& args = "{}", const std::string& window = "main") {
    return delivery.call(PageMessage{id, cmd, args, {}}, Caller{window, true}, token);
  }

  // Everything the stream holds, read as the engine does: 8 KiB at a time.
  std::string read(const std::string& token) {
    std::string out;
    FrameQueue* q = delivery.queue(token);
    if (!q) return "(ended)";
    char buf[8192];
    while (std::size_t n = q->read(buf, sizeof buf)) out.append(buf, n);
    return out;
  }

  void run_posted() {
    auto now = std::move(posted);
    posted.clear();
    for (auto& fn : now) fn();
  }
};

std::string text_answer(std::size_t length) {
  return R"({"ok":true,"data":")" + std::string(length, 'x') + R"("})";
}

std::string length_args(std::size_t length) {
  return R"({"length":)" + std::to_string(length) + "}";
}

TEST(PageDelivery, AStreamStartsWithItsTokenAndEachPageLoadGetsItsOwn) {
  Harness h;
  std::string a = h.open(), b = h.open();
  EXPECT_NE(a, b);
  EXPECT_EQ(h.read(a), "h" + a + "\n");
  EXPECT_EQ(h.read(b), "h" + b + "\n");
  EXPECT_EQ(h.delivery.streams(), 2u);
  h.delivery.close(a);
  EXPECT_EQ(h.read(a), "(ended)");
  EXPECT_EQ(h.delivery.streams(), 1u);
}

TEST(PageDelivery, SmallAnswersWithinTheCallTravelInTheReply) {
  const std::size_t overhead = text_answer(0).size();
  struct Case {
    std::size_t length;
    bool in_reply;
  };
  const Case cases[] = {{0, true},
                        {1000, true},
                        {kReplyLimit - overhead, true},
                        {kReplyLimit - overhead + 1, false},
                        {3'000'000, false}};
  for (const auto& c : cases) {
    Harness h;
    std::string token = h.open();
    h.read(token);
    std::string reply = h.call(token, 7, "text", length_args(c.length));
    if (c.in_reply) {
      EXPECT_EQ(reply, text_answer(c.length)) << c.length;
      EXPECT_EQ(h.read(token), "") << c.length;
    } else {
      EXPECT_EQ(reply, "~") << c.length;
      EXPECT_EQ(h.read(token), "a7 " + text_answer(c.length) + "\n") << c.length;
      EXPECT_EQ(h.woken, std::vector<std::string>{token});
    }
  }
}

TEST(PageDelivery, AnswersGivenLaterFollowOnTheCallersStream) {
  Harness h;
  std::string token = h.open();
  h.read(token);
  EXPECT_EQ(h.call(token, 2.5, "later"), "~");
  ASSERT_TRUE(h.kept);
  std::thread([reply = *h.kept] { reply(Value("done")); }).join();
  EXPECT_EQ(h.read(token), "");  // not before the owning thread runs it
  h.run_posted();
  EXPECT_EQ(h.read(token), "a2.5 {\"ok\":true,\"data\":\"done\"}\n");

  // The bridge's own answers within the call, in the reply.
  EXPECT_EQ(h.call(token, 3, "no_such"), R"({"ok":false,"error":"Command no_such not found"})");
  EXPECT_EQ(h.call(token, 4, "text", "{\"length\":\"\\ud800\"}").substr(0, 42),
            R"({"ok":false,"error":"invalid args `length`)");
}

TEST(PageDelivery, TheReplyNeverOvertakesWhatTheStreamStillHolds) {
  Harness h;
  std::string token = h.open();
  h.delivery.event("push-download", R"({"n":1})", h.ours);
  // An event is queued and not yet read: the answer goes behind it.
  EXPECT_EQ(h.call(token, 1, "text", length_args(3)), "~");
  h.delivery.event("push-download", R"({"n":2})", h.ours);
  EXPECT_EQ(h.read(token), "h" + token + "\n" + "epush-download {\"n\":1}\n" + "a1 " + text_answer(3) + "\n" +
                               "epush-download {\"n\":2}\n");
  // Read out: the reply again.
  EXPECT_EQ(h.call(token, 2, "text", length_args(3)), text_answer(3));

  // An event the body emitted is still posted: the answer goes behind it.
  EXPECT_EQ(h.call(token, 3, "emits"), "~");
  EXPECT_EQ(h.read(token), "");
  h.run_posted();
  EXPECT_EQ(h.read(token), "epush-download {}\na3 {\"ok\":true,\"data\":1}\n");
}

TEST(PageDelivery, AnswersReachOnlyThePageLoadThatCalled) {
  Harness h;
  std::string first = h.open();
  EXPECT_EQ(h.call(first, 1, "later"), "~");
  Reply owed = *h.kept;
  // The page reloads: its stream ends and the next load numbers its calls from 1 again.
  h.delivery.close(first);
  std::string second = h.open();
  h.read(second);
  EXPECT_EQ(h.call(second, 1, "later"), "~");
  owed(Value("for the page that went"));
  h.run_posted();
  EXPECT_EQ(h.read(second), "");
  (*h.kept)(Value("its own"));
  h.run_posted();
  EXPECT_EQ(h.read(second), "a1 {\"ok\":true,\"data\":\"its own\"}\n");

  // Another window's token is no way to it; without its stream the reply is the only way to the
  // page, whatever the answer's size.
  std::string elsewhere = h.open("other");
  h.read(elsewhere);
  EXPECT_EQ(h.call(elsewhere, 2, "text", length_args(100'000)), text_answer(100'000));
  EXPECT_EQ(h.call("", 3, "text", length_args(100'000)), text_answer(100'000));
  EXPECT_EQ(h.call(elsewhere, 4, "later"), "~");
  (*h.kept)(Value(1));
  h.run_posted();
  EXPECT_EQ(h.read(elsewhere), "");
  EXPECT_EQ(h.read(second), "");
}

TEST(PageDelivery, EventsGoToEveryStreamOfAWindowShowingOurPage) {
  Harness h;
  std::string a = h.open("main"), b = h.open("main"), remote = h.open("site");
  for (const auto& t : {a, b, remote}) h.read(t);
  h.woken.clear();
  h.delivery.event("push-status", "{\"state\":\n\"idle\"}", [](const std::string& w) { return w == "main"; });
  EXPECT_EQ(h.read(a), "epush-status {\"state\": \"idle\"}\n");
  EXPECT_EQ(h.read(b), "epush-status {\"state\": \"idle\"}\n");
  EXPECT_EQ(h.read(remote), "");
  EXPECT_EQ(h.woken, (std::vector<std::string>{a, b}));
}

TEST(PageDelivery, TheShellClientOpensTheStreamWhereEveryShellServesIt) {
  EXPECT_NE(std::string_view(kClientScript).find("request(\"" + std::string(kStreamPath) + "\""),
            std::string_view::npos);
}

TEST(FrameQueue, KeepsOrderAcrossBlocksAndGivesThemBack) {
  FrameQueue q;
  std::string all;
  for (int i = 0; all.size() < 3 * FrameQueue::kBlockSize + 17; ++i) {
    std::string piece = std::to_string(i) + std::string(static_cast<std::size_t>(i % 5000), 'y') + "\n";
    q.append(piece);
    all += piece;
  }
  EXPECT_EQ(q.size(), all.size());
  EXPECT_EQ(q.blocks(), all.size() / FrameQueue::kBlockSize + 1);
  std::string out;
  char buf[8192];
  while (std::size_t n = q.read(buf, sizeof buf)) out.append(buf, n);
  EXPECT_EQ(out, all);
  EXPECT_EQ(q.size(), 0u);
  EXPECT_EQ(q.blocks(), 1u);  // the last one stays for what comes next
  q.append("next");
  EXPECT_EQ(q.read(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "next");
}

}  // namespace
}  // namespace ovix::platform
