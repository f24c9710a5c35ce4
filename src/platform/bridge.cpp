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
  return "{\"ok\":false,\"error\":" + json::write(json::Value(answer.error())) + "}";
}

}  // namespace

bool is_own_page_url(std::string_view url, std::string_view dev_server_url) {
  if (url.starts_with(kPageOrigin) && url.substr(kPageOrigin.size()).starts_with('/')) return true;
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

void Bridge::receive(std::string_view text, const Caller& caller, Send send) {
  auto message = json::parse(text);
  const json::Value* id = message ? message->find("id") : nullptr;
  if (!id || !id->is_number()) return;  // nothing to answer to
  Reply reply([send = std::move(send), id = id->as_double()](Result<json::Value> answer) {
    send(id, envelope(answer));
  });

  const json::Value* cmd = message->find("cmd");
  if (!cmd || !cmd->is_string()) {
    reply(fail("invalid command call"));
    return;
  }
  CommandCall call;
  call.name = cmd->as_string();
  call.window = caller.window;
  call.reply = reply;
  if (const json::Value* args = message->find("args"); args && !args->is_null()) call.args = *args;

  // The access check: our own page in window "main" only; shell commands only when granted.
  const bool trusted = caller.own_page && caller.window == "main";
  if (call.name.starts_with("plugin:")) {
    if (!trusted || !granted_.count(call.name)) {
      reply(fail(not_allowed(call.name)));
      return;
    }
    reply(shell_command(call));
    return;
  }
  if (!trusted) {
    reply(fail(not_allowed(call.name)));
    return;
  }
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
    if (!(zoom > 0.0 && zoom <= 10.0)) return bad("value", "invalid value: zoom factor out of range");
    actions_.set_zoom(call.window, zoom);
    return json::Value();
  }
  return fail(not_found(n));
}

}  // namespace ovix::platform
