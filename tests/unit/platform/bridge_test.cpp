// The bridge between a page and the backend, with a recording window: the envelope of a call, the
// access check, the granted shell commands' arguments, and one answer per call.
#include "platform/bridge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace ovix::platform {
namespace {

using json::Value;

// What the granted shell commands did to the windows.
struct Windows : PageActions {
  std::vector<std::string> drags;
  std::vector<std::pair<std::string, double>> zooms;
  // Set by a test to make the next drags fail with this text.
  std::optional<std::string> drag_error;

  Result<void> start_dragging(const std::string& window) override {
    // The call is recorded before the failure is decided, so a failed drag counts in the list as
    // well.
    drags.push_back(window);
    if (drag_error) return fail(*drag_error);
    return {};
  }
  void set_zoom(const std::string& window, double factor) override { zooms.emplace_back(window, factor); }
};

// A message as the shell takes one apart: the id and name on their own, the arguments as JSON text.
// A text the shell could not take apart gives a message without an id.
PageMessage message_of(std::string_view text) {
  // Starts with no id and no name and fills in only what has the right type. A numeric name, for
  // example, is left out while the id is kept, so the bridge can still answer with an error.
  PageMessage m;
  auto v = json::parse(text);
  if (!v || !v->is_object()) return m;
  if (const Value* id = v->find("id"); id && id->is_number()) m.id = id->as_double();
  if (const Value* cmd = v->find("cmd"); cmd && cmd->is_string()) m.cmd = cmd->as_string();
  // The arguments are written back to text, since the bridge does its own reading. Without the
  // member the text keeps its default.
  if (const Value* args = v->find("args")) m.args = json::write(*args);
  return m;
}

struct Sent {
  // A double, because the page may send any JSON number and must get the same one back.
  double id;
  std::string envelope;
};

// Puts the bridge between a recording application and recording windows. The bridge holds a
// callback with this object's address and is given the windows member, which is declared before it
// and so is built first and destroyed last. A harness must therefore stay where it was created and
// not be copied.
struct Harness {
  Windows windows;
  std::vector<CommandCall> app_calls;  // every call that reached the application
  std::optional<Reply> kept;           // the reply of "later", answered by the test
  // The list holds the shell commands the page may use. "plugin:app|version" is on it although the
  // bridge has no such command, so that "granted" and "exists" can be told apart.
  Bridge bridge{{"plugin:event|listen", "plugin:event|unlisten", "plugin:window|start_dragging",
                 "plugin:webview|set_webview_zoom", "plugin:app|version"},
                [this](CommandCall& c) { return app(c); },
                windows};
  std::vector<Sent> sent;

  // The application: a few names of its own, false for the rest.
  bool app(CommandCall& c) {
    // Recorded before the name is looked at, so unknown names count as having reached the
    // application too.
    app_calls.push_back(c);
    if (c.name == "get_status") {
      c.reply(Value("idle"));
      return true;
    }
    if (c.name == "fails") {
      c.reply(fail("说 \"不\"\n"));
      return true;
    }
    if (c.name == "later") {
      // The copied reply outlives this call. Returning true tells the bridge that the command is
      // known, so it doesn't answer "not found" while the test still holds the reply.
      kept = c.reply;
      return true;
    }
    if (c.name == "twice_then_unknown") {
      c.reply(Value(1));
      c.reply(Value(2));
      return false;  // the bridge's own "not found" must not reach the page either
    }
    return false;
  }

  // The envelopes sent for one message.
  std::vector<std::string> receive(const PageMessage& message, Caller caller = {"main", true}) {
    // Remembers where this message's envelopes begin, so earlier answers aren't returned again. An
    // answer that arrives after receive() has returned is found only in the list of sent
    // envelopes.
    auto before = sent.size();
    // The callback captures only the harness and no local of this function, since a kept reply may
    // use it long after this call has ended.
    bridge.receive(message, caller, [this](double id, std::string envelope) {
      sent.push_back({id, envelope});
    });
    std::vector<std::string> out;
    for (auto i = before; i < sent.size(); ++i) out.push_back(sent[i].envelope);
    return out;
  }

  // The one envelope of a call of `cmd` with `args` (JSON text).
  std::string call(const std::string& cmd, const std::string& args = "{}", Caller caller = {"main", true}) {
    // The name is escaped but the arguments are pasted in as they are. They must be valid JSON, or
    // the message loses its id and gets no answer.
    auto got = receive(
        message_of(R"({"cmd":)" + json::write(Value(cmd)) + R"(,"args":)" + args + R"(,"id":1})"), caller);
    EXPECT_EQ(got.size(), 1u) << cmd;
    // The check above doesn't end the test, so an empty list must not reach front().
    return got.empty() ? "" : got.front();
  }
};

std::string error_envelope(const std::string& text) {
  // Writing the text through the JSON writer gives it the same escaping as the bridge's answer,
  // which is compared character by character.
  return R"({"ok":false,"error":)" + json::write(Value(text)) + "}";
}

TEST(Bridge, AMessageWithoutANumericIdIsDropped) {
  Harness h;
  // The id is the only way to address an answer, so without a number there is no one to answer.
  // The last text is cut off before its closing brace and thus yields no id, although one is
  // written in it.
  for (const char* text :
       {"", "not json", "[1]", "7", R"({"cmd":"get_status"})", R"({"cmd":"get_status","id":"1"})",
        R"({"cmd":"get_status","id":null})", R"({"cmd":"get_status","args":{},"id":1)"}) {
    EXPECT_TRUE(h.receive(message_of(text)).empty()) << text;
  }
  EXPECT_TRUE(h.app_calls.empty());
}

TEST(Bridge, EnvelopesOfCallsAndAnswers) {
  Harness h;
  struct Case {
    const char* message;
    const char* envelope;
  };
  // A missing or non-text name is answered with an error because the id is known. In the last case
  // the arguments have an "id" of 1 themselves, and the answer must still go to 3.
  const Case cases[] = {
      {R"({"id":3})", R"({"ok":false,"error":"invalid command call"})"},
      {R"({"cmd":5,"args":{},"id":3})", R"({"ok":false,"error":"invalid command call"})"},
      {R"({"cmd":null,"id":3})", R"({"ok":false,"error":"invalid command call"})"},
      {R"({"cmd":"get_status","args":{},"id":3})", R"({"ok":true,"data":"idle"})"},
      {R"({"id":3,"cmd":"get_status"})", R"({"ok":true,"data":"idle"})"},
      {R"({"cmd":"fails","args":{},"id":3})", R"({"ok":false,"error":"说 \"不\"\n"})"},
      {R"({"cmd":"plugin:event|unlisten","args":{"event":"x","id":1},"id":3})", R"({"ok":true,"data":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.receive(message_of(c.message)), std::vector<std::string>{c.envelope}) << c.message;
    EXPECT_EQ(h.sent.back().id, 3) << c.message;
  }
  // The answer goes to the id as the page sent it.
  h.receive(message_of(R"({"cmd":"get_status","id":2.5})"));
  EXPECT_EQ(h.sent.back().id, 2.5);
}

TEST(Bridge, TheApplicationGetsTheNameWindowAndArguments) {
  Harness h;
  struct Case {
    const char* args;  // the message's "args" member, or nothing
    const char* seen;
  };
  // Both a missing "args" and an explicit null reach the application as an empty object, so its
  // commands need not tell them apart.
  const Case cases[] = {
      {nullptr, "{}"},
      {"null", "{}"},
      {"{}", "{}"},
      {R"({"account":"a@b.c","phone":"13800000000"})", R"({"account":"a@b.c","phone":"13800000000"})"},
  };
  for (const auto& c : cases) {
    std::string message =
        R"({"cmd":"get_status",)" + (c.args ? R"("args":)" + std::string(c.args) + "," : "") + R"("id":1})";
    h.app_calls.clear();
    h.receive(message_of(message));
    // Ends the test on a wrong count, since the lines below read the first element.
    ASSERT_EQ(h.app_calls.size(), 1u) << message;
    EXPECT_EQ(h.app_calls[0].name, "get_status");
    EXPECT_EQ(h.app_calls[0].window, "main");
    EXPECT_EQ(json::write(h.app_calls[0].args), c.seen) << message;
  }
}

TEST(Bridge, OnlyOurOwnPageInTheMainWindowMayCall) {
  // Each of the other two callers fails just one condition: "remote" is in the main window with a
  // foreign page, "other" shows our own page in another window. Both conditions are needed.
  const Caller own{"main", true}, remote{"main", false}, other{"booking-site", true};
  const std::string unlisten = R"({"event":"x","id":1})";
  struct Case {
    Caller caller;
    const char* cmd;
    std::string envelope;
    bool reaches_app;
  };
  // The application's own names need no grant, while names beginning with "plugin:" must be on the
  // list. A refused caller gets the same "not allowed" for an unknown name as for a known one, so
  // it can't find out which commands exist.
  const Case cases[] = {
      {own, "get_status", R"({"ok":true,"data":"idle"})", true},
      {own, "no_such_command", error_envelope("Command no_such_command not found"), true},
      {own, "plugin:event|unlisten", R"({"ok":true,"data":null})", false},
      {own, "plugin:window|close", error_envelope("Command plugin:window|close not allowed by ACL"), false},
      {own, "plugin:shell|execute", error_envelope("Command plugin:shell|execute not allowed by ACL"), false},
      // Granted, but no shell command of that name exists here.
      {own, "plugin:app|version", error_envelope("Command plugin:app|version not found"), false},
      {remote, "get_status", error_envelope("Command get_status not allowed by ACL"), false},
      {remote, "no_such_command", error_envelope("Command no_such_command not allowed by ACL"), false},
      {remote, "plugin:event|unlisten", error_envelope("Command plugin:event|unlisten not allowed by ACL"),
       false},
      {other, "get_status", error_envelope("Command get_status not allowed by ACL"), false},
      {other, "plugin:event|unlisten", error_envelope("Command plugin:event|unlisten not allowed by ACL"),
       false},
      {other, "plugin:window|start_dragging",
       error_envelope("Command plugin:window|start_dragging not allowed by ACL"), false},
  };
  for (const auto& c : cases) {
    // A harness per case keeps the counts below limited to a single call.
    Harness h;
    std::string label = c.caller.window + (c.caller.own_page ? " own " : " remote ") + c.cmd;
    // Each command gets valid "unlisten" arguments, so an error for it can come only from the
    // access check and not from reading the arguments.
    EXPECT_EQ(h.call(c.cmd, unlisten, c.caller), c.envelope) << label;
    EXPECT_EQ(h.app_calls.size(), c.reaches_app ? 1u : 0u) << label;
    EXPECT_TRUE(h.windows.drags.empty()) << label;
  }
}

TEST(Bridge, GrantedShellCommandsReadTheirArguments) {
  // The command appears here by its short name, without the "plugin:webview|" in front, while the
  // access errors use the full name.
  const char* missing_value =
      "invalid args `value` for command `set_webview_zoom`: command set_webview_zoom missing required key "
      "value";
  const char* out_of_range =
      "invalid args `value` for command `set_webview_zoom`: invalid value: zoom factor out of range";
  struct Case {
    const char* cmd;
    const char* args;
    std::string envelope;
  };
  // The rows go from a missing key to a wrong type, whose text quotes the value as JSON, and on to
  // a number out of range. Arguments that aren't an object, such as 5, count as lacking the key.
  // The factor must be above 0 and at most 10, so 0 and 10.000001 are both refused.
  const Case cases[] = {
      {"plugin:event|listen", "{}",
       error_envelope(
           "invalid args `event` for command `listen`: command listen missing required key event")},
      {"plugin:event|listen", R"({"event":5})",
       error_envelope("invalid args `event` for command `listen`: invalid type: 5, expected a string")},
      {"plugin:event|listen", R"({"event":{"a":[true]}})",
       error_envelope(
           R"(invalid args `event` for command `listen`: invalid type: {"a":[true]}, expected a string)")},
      {"plugin:event|unlisten", "{}",
       error_envelope(
           "invalid args `event` for command `unlisten`: command unlisten missing required key event")},
      {"plugin:event|unlisten", R"({"event":"push-status"})",
       error_envelope("invalid args `id` for command `unlisten`: command unlisten missing required key id")},
      {"plugin:webview|set_webview_zoom", "{}", error_envelope(missing_value)},
      {"plugin:webview|set_webview_zoom", "5", error_envelope(missing_value)},
      {"plugin:webview|set_webview_zoom", R"({"value":"1"})",
       error_envelope(
           R"(invalid args `value` for command `set_webview_zoom`: invalid type: "1", expected f64)")},
      {"plugin:webview|set_webview_zoom", R"({"value":null})",
       error_envelope(
           "invalid args `value` for command `set_webview_zoom`: invalid type: null, expected f64")},
      {"plugin:webview|set_webview_zoom", R"({"value":0})", error_envelope(out_of_range)},
      {"plugin:webview|set_webview_zoom", R"({"value":-1.5})", error_envelope(out_of_range)},
      {"plugin:webview|set_webview_zoom", R"({"value":10.000001})", error_envelope(out_of_range)},
  };
  for (const auto& c : cases) {
    Harness h;
    EXPECT_EQ(h.call(c.cmd, c.args), c.envelope) << c.cmd << " " << c.args;
    // A refused argument must leave the window's zoom untouched.
    EXPECT_TRUE(h.windows.zooms.empty()) << c.cmd << " " << c.args;
  }
}

TEST(Bridge, ZoomAndDragActOnTheCallingWindow) {
  Harness h;
  // 10 is the upper end of the range and is still accepted. The three factors have exact binary
  // forms, so they can be compared for equality below.
  for (const char* value : {"10", "0.25", "1"})
    EXPECT_EQ(h.call("plugin:webview|set_webview_zoom", std::string(R"({"value":)") + value + "}"),
              R"({"ok":true,"data":null})")
        << value;
  EXPECT_EQ(h.windows.zooms,
            (std::vector<std::pair<std::string, double>>{{"main", 10}, {"main", 0.25}, {"main", 1}}));

  EXPECT_EQ(h.call("plugin:window|start_dragging"), R"({"ok":true,"data":null})");
  h.windows.drag_error = "no pointer";
  // The window's own error text becomes the answer as it is.
  EXPECT_EQ(h.call("plugin:window|start_dragging"), R"({"ok":false,"error":"no pointer"})");
  // Two entries: the drag that failed did reach the window.
  EXPECT_EQ(h.windows.drags, (std::vector<std::string>{"main", "main"}));
}

TEST(Bridge, ListenAnswersANewIdEachTime) {
  Harness h;
  // Listening to the same event again still gives a new number. The count begins at 1 for a new
  // bridge, which is why one harness is kept through the loop.
  for (int expected = 1; expected <= 3; ++expected)
    EXPECT_EQ(h.call("plugin:event|listen", R"({"event":"push-status"})"),
              R"({"ok":true,"data":)" + std::to_string(expected) + "}");
}

TEST(Bridge, EachCallIsAnsweredOnce) {
  Harness h;
  // Two answers and then "not found": the page sees the first answer only.
  EXPECT_EQ(h.receive(message_of(R"({"cmd":"twice_then_unknown","id":4})")),
            std::vector<std::string>{R"({"ok":true,"data":1})"});

  // An answer that comes later, from another thread, still comes once.
  EXPECT_TRUE(h.receive(message_of(R"({"cmd":"later","id":5})")).empty());
  // The test must end here if the application kept no reply, because the next line dereferences
  // it.
  ASSERT_TRUE(h.kept);
  // The thread gets its own copy of the reply. It is joined before the sent list is read, so the
  // list needs no lock.
  std::thread([reply = *h.kept] {
    reply(Value("done"));
    reply(Value("again"));
  }).join();
  // One envelope belongs to the call with id 4 and one to id 5; neither of the two surplus answers
  // is among them.
  ASSERT_EQ(h.sent.size(), 2u);
  EXPECT_EQ(h.sent[1].id, 5);
  EXPECT_EQ(h.sent[1].envelope, R"({"ok":true,"data":"done"})");
  // The answers were given through a copy, yet the kept reply knows of them, so copies share the
  // mark that allows only one answer.
  EXPECT_TRUE(h.kept->answered());
}

// Builds arrays within arrays: nested(2) is [[0]].
std::string nested(int depth, const std::string& inner = "0") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Arguments the shell cannot read still get an answer: the argument error naming the member to
// blame, and no command runs.
TEST(Bridge, UnreadableArgumentsAreAnsweredWithTheArgumentError) {
  struct Case {
    const char* cmd;
    std::string args;                           // as the page wrote them
    std::optional<UnreadableArgument> written;  // or what the page could not write
    std::string prefix;                         // of the one error
    const char* reason;                         // found in the error's reason
  };
  // Lone surrogates and nesting that is too deep can be written by a page but not read here, and
  // the last case is a value the page itself failed to write. The error blames the outermost
  // member holding the bad value, or "args" when the arguments aren't an object. With nested(128)
  // the surrounding object makes 129 levels, and the brackets and quotes inside the earlier
  // members must not mislead the search for "req".
  const Case cases[] = {
      {"login",
       R"({"account":"a@b.c","phone":"\ud800"})",
       {},
       "invalid args `phone` for command `login`: ",
       "surrogate"},
      {"login", R"({"account":"\udc00x"})", {}, "invalid args `account` for command `login`: ", "surrogate"},
      {"booking_book",
       R"({"req":)" + nested(200) + "}",
       {},
       "invalid args `req` for command `booking_book`: ",
       "recursion limit exceeded"},
      // One level too deep only with its object around it: still that member.
      {"booking_book",
       R"({"a":"x,}\"]","b":{"c":[1,"]"]},"req":)" + nested(128) + "}",
       {},
       "invalid args `req` for command `booking_book`: ",
       "recursion limit exceeded"},
      {"booking_book",
       nested(200),
       {},
       "invalid args `args` for command `booking_book`: ",
       "recursion limit exceeded"},
      {"get_status",
       R"({"\ud800":1})",
       {},
       R"(invalid args `\ud800` for command `get_status`: )",
       "surrogate"},
      {"plugin:webview|set_webview_zoom",
       R"({"value":"\ud800"})",
       {},
       "invalid args `value` for command `set_webview_zoom`: ",
       "surrogate"},
      {"booking_book", "", UnreadableArgument{"req", "JSON.stringify cannot serialize cyclic structures."},
       "invalid args `req` for command `booking_book`: ",
       "JSON.stringify cannot serialize cyclic structures."},
  };
  for (const auto& c : cases) {
    Harness h;
    // Built by hand and not with message_of, which would have to parse these arguments and would
    // drop the whole message.
    PageMessage m{7, c.cmd, c.args, c.written};
    auto got = h.receive(m);
    ASSERT_EQ(got.size(), 1u) << c.cmd << " " << c.args;
    auto envelope = json::parse(got[0]);
    ASSERT_TRUE(envelope.ok()) << got[0];
    const Value* error = envelope->find("error");
    ASSERT_TRUE(error && error->is_string()) << got[0];
    EXPECT_TRUE(error->as_string().starts_with(c.prefix)) << error->as_string();
    // The search starts after the prefix, so a member or command name can't be mistaken for the
    // reason.
    EXPECT_NE(error->as_string().find(c.reason, c.prefix.size()), std::string::npos) << error->as_string();
    EXPECT_EQ(h.sent[0].id, 7);
    // Neither the application nor the zoom may see a call whose arguments were not read.
    EXPECT_TRUE(h.app_calls.empty()) << c.cmd;
    EXPECT_TRUE(h.windows.zooms.empty()) << c.cmd;
  }

  // The access check comes first: a remote page learns nothing of our argument reading.
  Harness h;
  // The arguments are as unreadable as in the first case above, but the answer is the plain
  // refusal.
  EXPECT_EQ(h.receive(PageMessage{1, "login", R"({"phone":"\ud800"})", {}}, {"main", false}),
            std::vector<std::string>{error_envelope("Command login not allowed by ACL")});
}

TEST(Bridge, FirstUnreadableMember) {
  struct Case {
    std::string text;
    std::optional<std::string> key;
  };
  // Members are tried from left to right, and the search stops at the first bad one, so with two
  // bad members "a" is named. A brace inside a string, an escaped quote or spaces around the
  // punctuation must not shift the borders between members. An array or an empty text has no
  // member to name.
  const Case cases[] = {
      {R"({"a":1,"b":[true,{"c":"}"}],"d":"\ud800"})", "d"},
      {R"( { "a" : "\"\\" , "b" : "\udbff" } )", "b"},
      {R"({"a":{"x":"\ud800"},"b":"\ud800"})", "a"},
      {R"({"a":1,"b":2})", std::nullopt},
      {"{}", std::nullopt},
      {R"(["\ud800"])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = first_unreadable_member(c.text);
    EXPECT_EQ(got ? std::optional<std::string>(got->key) : std::nullopt, c.key) << c.text;
    // When a member is found, a reason must come with it, since the error shown to the page is
    // built from both.
    EXPECT_TRUE(!got || !got->reason.empty()) << c.text;
  }
}

TEST(Bridge, OwnPageUrls) {
  struct Case {
    const char* url;
    const char* dev;
    bool own;
  };
  // The slash after the host is what separates our own page from hosts that merely begin with the
  // same letters, such as localhostx. The development address counts only when one is given; an
  // empty one must not match an empty URL or let other pages in.
  const Case cases[] = {
      {"ovix://localhost/", "", true},
      {"ovix://localhost/index.html#/booking", "", true},
      {"ovix://localhost", "", false},
      {"ovix://localhost.example.com/", "", false},
      {"ovix://localhostx/", "", false},
      {"https://localhost/", "", false},
      {"", "", false},
      {"http://127.0.0.1:5173/", "", false},
      {"http://127.0.0.1:5173/", "http://127.0.0.1:5173/", true},
      {"https://example.com/", "http://127.0.0.1:5173/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_page_url(c.url, c.dev), c.own) << c.url << " dev " << c.dev;
}

}  // namespace
}  // namespace ovix::platform
