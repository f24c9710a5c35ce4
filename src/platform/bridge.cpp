/*
 * Takes a page's call through a fixed order of checks and ends it with one envelope. receive()
 * drops a message without an id, then checks the name, the caller's access and the arguments, and
 * hands the call to a built-in shell command or to the application. A stage that refuses answers
 * through the shared Reply and returns, so the later stages do not run. When the argument text
 * does not parse, a second, tolerant scan looks for the member to blame, so that the error can
 * name it.
 */
#include "platform/bridge.hpp"

#include "json/json.hpp"

namespace ovix::platform {

namespace {

std::string not_allowed(const std::string& cmd) {
  return "Command " + cmd + " not allowed by ACL";
}
std::string not_found(const std::string& cmd) {
  return "Command " + cmd + " not found";
}

std::string envelope(const Result<json::Value>& answer) {
  if (answer.ok()) return "{\"ok\":true,\"data\":" + json::write(answer.value()) + "}";
  // The error text goes through the JSON writer as well, so quotes or line breaks in it cannot
  // break the envelope.
  return "{\"ok\":false,\"error\":" + json::write(json::Value(answer.error())) + "}";
}

// The call's argument object; none given reads as an empty one.
Result<json::Value> read_args(const PageMessage& m, std::string_view cmd) {
  // This comes first because args is not set in that case, and the empty text would otherwise pass
  // as a call without arguments.
  if (m.unwritable) return fail(argument_error(m.unwritable->key, cmd, m.unwritable->reason));
  if (m.args.empty()) return json::Value::object();
  auto args = json::parse(m.args);
  if (!args) {
    // The member scan runs just after a failed parse. When it finds no culprit, for instance
    // because the text is no object, the whole-text complaint is reported under the key "args".
    auto member = first_unreadable_member(m.args);
    return fail(argument_error(member ? member->key : "args", cmd, member ? member->reason : args.error()));
  }
  if (args->is_null()) return json::Value::object();
  return std::move(*args);
}

bool is_space(char c) {
  // These four are the whitespace JSON allows; std::isspace would also accept others and depends
  // on the locale.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The reader's complaint about a member read on its own: a line and column there would mislead.
std::string without_place(std::string complaint) {
  constexpr std::string_view kPlace = "parse error at line ";
  if (std::string_view(complaint).starts_with(kPlace)) {
    if (auto colon = complaint.find(": "); colon != std::string::npos) complaint.erase(0, colon + 2);
  }
  return complaint;
}

}  // namespace

// Walks the top-level members and has the real reader judge each key and value by itself. The scan
// merely finds where they end. In {"a":1,"b":tru} the first value is read as [1] and passes, the
// second as [tru] and is refused, so the answer names b.
std::optional<UnreadableArgument> first_unreadable_member(std::string_view t) {
  auto skip_space = [&](std::size_t i) {
    while (i < t.size() && is_space(t[i])) ++i;
    return i;
  };
  // Past the closing quote of the string that opens at `i`.
  auto string_end = [&](std::size_t i) {
    for (++i; i < t.size(); ++i) {
      // A backslash skips the character after it, so an escaped quote does not end the string. An
      // unclosed string ends at the end of the text.
      if (t[i] == '\\')
        ++i;
      else if (t[i] == '"')
        return i + 1;
    }
    return t.size();
  };
  // At the ',' or '}' that ends the member value starting at `i`.
  auto value_end = [&](std::size_t i) {
    int depth = 0;
    while (i < t.size()) {
      char c = t[i];
      // Strings are jumped over whole, so commas and brackets inside them affect neither the depth
      // nor the end of the value.
      if (c == '"') {
        i = string_end(i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        // A closing bracket at depth zero belongs to the enclosing object and therefore ends the
        // value. Bracket kinds are not matched here; the reader refuses a mixed pair.
        if (depth == 0) break;
        --depth;
      }
      if (c == ',' && depth == 0) break;
      ++i;
    }
    return i;
  };

  std::size_t i = skip_space(0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  i = skip_space(i + 1);
  while (i < t.size() && t[i] == '"') {
    std::size_t key_end = string_end(i);
    std::string_view key_text = t.substr(i, key_end - i);
    auto key = json::parse(key_text);
    // The key could not be decoded, so its raw text without the quotes has to serve as the name.
    if (!key)
      return UnreadableArgument{std::string(key_text.substr(1, key_text.size() - 2)),
                                without_place(key.error())};
    std::size_t colon = skip_space(key_end);
    if (colon >= t.size() || t[colon] != ':') return std::nullopt;
    std::size_t start = skip_space(colon + 1), end = value_end(start);
    // Read inside one array, so that the member's depth is what it was in the object.
    std::string wrapped = "[" + std::string(t.substr(start, end - start)) + "]";
    if (auto value = json::parse(wrapped); !value)
      return UnreadableArgument{std::string(key->as_string()), without_place(value.error())};
    if (end >= t.size() || t[end] != ',') break;
    i = skip_space(end + 1);
  }
  return std::nullopt;
}

bool is_own_page_url(std::string_view url, std::string_view dev_server_url) {
  if (url.starts_with(kPageOrigin) && url.substr(kPageOrigin.size()).starts_with('/')) return true;
  // The empty case needs its own test because every text starts with an empty prefix.
  return !dev_server_url.empty() && url.starts_with(dev_server_url);
}

std::string argument_error(std::string_view key, std::string_view cmd, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
         "`: " + std::string(reason);
}

std::string missing_argument_error(std::string_view key, std::string_view cmd) {
  return argument_error(key, cmd,
                        "command " + std::string(cmd) + " missing required key " + std::string(key));
}

Bridge::Bridge(std::set<std::string> granted, AppCommands app, PageActions& actions)
    : granted_(std::move(granted)), app_(std::move(app)), actions_(actions) {}

void Bridge::receive(const PageMessage& message, const Caller& caller, Send send) {
  if (!message.id) return;  // nothing to answer to
  // The closure owns its copies of the sender and the id, since the application may answer after
  // receive() has returned.
  Reply reply(
      [send = std::move(send), id = *message.id](Result<json::Value> answer) { send(id, envelope(answer)); });
  if (!message.cmd) {
    reply(fail("invalid command call"));
    return;
  }
  CommandCall call;
  call.name = *message.cmd;
  call.window = caller.window;
  call.reply = reply;

  // The access check: our own page in window "main" only; shell commands only when granted.
  const bool trusted = caller.own_page && caller.window == "main";
  const bool shell = call.name.starts_with("plugin:");
  // The refusal is the same whether or not the command exists, and it comes before the arguments
  // are parsed.
  if (!trusted || (shell && !granted_.count(call.name))) {
    reply(fail(not_allowed(call.name)));
    return;
  }
  // Errors name the part after the bar, "listen" for "plugin:event|listen". Without a bar, npos +
  // 1 wraps to 0 and the whole name is used.
  auto args = read_args(message, shell ? call.name.substr(call.name.find('|') + 1) : call.name);
  if (!args) {
    reply(std::move(args).take_error());
    return;
  }
  call.args = std::move(*args);
  if (shell) {
    reply(shell_command(call));
    return;
  }
  // An application that returns false has not touched the reply, so the not-found answer is the
  // first one. An unset handler counts as knowing no command.
  if (!app_ || !app_(call)) reply(fail(not_found(call.name)));
}

Result<json::Value> Bridge::shell_command(const CommandCall& call) {
  const std::string& n = call.name;
  const std::string short_name = n.substr(n.find('|') + 1);
  auto bad = [&](const char* key, const std::string& reason) -> Result<json::Value> {
    return fail(argument_error(key, short_name, reason));
  };
  auto missing = [&](const char* key) -> Result<json::Value> {
    return fail(missing_argument_error(key, short_name));
  };
  if (n == "plugin:event|listen") {
    const json::Value* ev = call.args.find("event");
    if (!ev) return missing("event");
    if (!ev->is_string()) return bad("event", "invalid type: " + json::write(*ev) + ", expected a string");
    // Listener numbers start at 1 and rise for the life of the bridge, across all events, so two
    // listeners do not share one.
    return json::Value(static_cast<std::int64_t>(next_listener_++));
  }
  if (n == "plugin:event|unlisten") {
    if (!call.args.find("event")) return missing("event");
    if (!call.args.find("id")) return missing("id");
    return json::Value();
  }
  if (n == "plugin:window|start_dragging") {
    auto dragged = actions_.start_dragging(call.window);
    if (!dragged) return std::move(dragged).take_error();
    return json::Value();
  }
  if (n == "plugin:webview|set_webview_zoom") {
    const json::Value* v = call.args.find("value");
    if (!v) return missing("value");
    if (!v->is_number()) return bad("value", "invalid type: " + json::write(*v) + ", expected f64");
    double zoom = v->as_double();
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too; exactly 10 is accepted.
    if (!(zoom > 0.0 && zoom <= 10.0)) return bad("value", "invalid value: zoom factor out of range");
    actions_.set_zoom(call.window, zoom);
    return json::Value();
  }
  // Reached by a name that was granted but has no branch above.
  return fail(not_found(n));
}

}  // namespace ovix::platform
