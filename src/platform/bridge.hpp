#pragma once
// The page's calls as every shell handles them: the envelope of a call, the access check against
// the grants, the granted shell commands with their argument errors, and one answer per call.
// A shell supplies only the transport (message text in, answer text out) and its window actions.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/value.hpp"

namespace ovix::platform {

// The single answer to one command call. Copies share the call: the first answer wins and
// every later one is dropped, so a call is answered exactly once.
class Reply {
 public:
  using Sink = std::function<void(Result<json::Value>)>;
  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void operator()(Result<json::Value> answer) const {
    if (!state_ || state_->answered.exchange(true)) return;
    state_->sink(std::move(answer));
  }
  bool answered() const { return state_ && state_->answered.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

// One command call from a page, as the dispatcher receives it.
struct CommandCall {
  std::string name;
  json::Value args = json::Value::object();  // the argument object
  std::string window;                        // calling window's label
  Reply reply;
};

// Our own page's origin; the page is served from this scheme.
inline constexpr std::string_view kPageScheme = "ovix";
inline constexpr std::string_view kPageOrigin = "ovix://localhost";

// Whether a web view showing `url` shows our own page: our origin, or in debug builds the
// loopback development server (`dev_server_url`, empty when there is none).
bool is_own_page_url(std::string_view url, std::string_view dev_server_url);

// "invalid args `key` for command `cmd`: reason", the text of every argument refusal.
std::string argument_error(std::string_view key, std::string_view cmd, std::string_view reason);
// The same for a key that is not there.
std::string missing_argument_error(std::string_view key, std::string_view cmd);

// What a granted shell command does to the calling window. Called on the thread that hands the
// bridge its messages (the shell's main loop).
class PageActions {
 public:
  virtual ~PageActions() = default;
  // Moves the window with the pointer, as a drag on its title bar would; an error text when it cannot.
  virtual Result<void> start_dragging(const std::string& window) = 0;
  // The zoom factor of the window's web view (1 is 100 %), already checked to be in (0, 10].
  virtual void set_zoom(const std::string& window, double factor) = 0;
};

// An argument the page or the shell could not read, and why.
struct UnreadableArgument {
  std::string key;  // the member of the argument object ("args" when no one member is to blame)
  std::string reason;
};

// One call as a page sent it, taken apart by the shell: the id and the name are read on their own,
// so that a call whose arguments cannot be read still gets its answer.
struct PageMessage {
  std::optional<double> id;        // without one there is nothing to answer to
  std::optional<std::string> cmd;  // absent or not a text: an invalid call
  std::string args;                // the argument object as JSON text; empty when there is none
  // Set instead of `args` when the page could not write its arguments (a cyclic object).
  std::optional<UnreadableArgument> unwritable;
};

// The first member of a JSON object text that the reader refuses, with the reader's complaint
// (nothing when every member reads, or the text is no object).
std::optional<UnreadableArgument> first_unreadable_member(std::string_view object_text);

// Where a message came from.
struct Caller {
  std::string window;     // the window's label
  bool own_page = false;  // the web view shows our own page (see is_own_page_url)
};

class Bridge {
 public:
  // The application's own commands: answers false for an unknown name without touching the reply.
  using AppCommands = std::function<bool(CommandCall&)>;
  // Hands the page the answer's envelope, {"ok":true,"data":…} or {"ok":false,"error":"…"}, for
  // the call `id`. Runs at most once per call, on whichever thread answers.
  using Send = std::function<void(double id, std::string envelope)>;

  // `granted`: the shell commands ("plugin:event|listen") our own page in window "main" may call.
  Bridge(std::set<std::string> granted, AppCommands app, PageActions& actions);

  // One message from a page. A message without an id has nothing to answer to and is dropped;
  // every other one is answered exactly once through `send`: by the access check, the argument
  // error when its arguments cannot be read, a granted shell command, or the application (at once,
  // before this returns, or later from any thread).
  void receive(const PageMessage& message, const Caller& caller, Send send);

 private:
  Result<json::Value> shell_command(const CommandCall& call);

  std::set<std::string> granted_;
  AppCommands app_;
  PageActions& actions_;
  std::atomic<std::uint64_t> next_listener_{1};
};

}  // namespace ovix::platform
