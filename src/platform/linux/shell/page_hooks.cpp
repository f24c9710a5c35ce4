// Test builds started with --automation only: a second message handler, "ovix_automation", for the
// benchmarks and tests of the page's bridge.
//   {op: "bare", cmd, id, args}        the call through the bridge, its answer in the message's own
//                                      reply whatever its size (the engine's bare reply, to compare)
//   {op: "emit", name, payload, count} `count` events through the shell's emit, a burst a loop turn
//   {op: "streams"}                    how many page streams are open
//   {op: "tick", kind, end}            notes the time it arrived: from a tick to the next one of the
//                                      same kind with `end` true (the page makes calls between)
//   {op: "ticks"}                      those times by kind in µs, as JSON, and forgets them
#if defined(OVIX_AUTOMATION)
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/shell/gtk_shell.hpp"
#include "platform/linux/shell/page_message.hpp"

namespace ovix::platform::gtk {

namespace {

constexpr long kBurst = 1000;

long number_member(JSCValue* object, const char* name, long fallback) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  long out = v && jsc_value_is_number(v) ? static_cast<long>(jsc_value_to_double(v)) : fallback;
  if (v) g_object_unref(v);
  return out;
}

// Tick times (main thread only): the open tick and the measured gaps of each kind.
std::map<std::string, gint64>& tick_starts() {
  static std::map<std::string, gint64> starts;
  return starts;
}
std::map<std::string, std::vector<gint64>>& tick_gaps() {
  static std::map<std::string, std::vector<gint64>> gaps;
  return gaps;
}

struct Emission {
  GtkShell* shell;
  std::string name, payload;
  long left;
};

}  // namespace

void GtkShell::attach_automation_hooks(WindowEntry& e) {
  g_signal_connect(e.content, "script-message-with-reply-received::ovix_automation",
                   G_CALLBACK(&GtkShell::on_automation_message), &e);
  webkit_user_content_manager_register_script_message_handler_with_reply(e.content, "ovix_automation",
                                                                         nullptr);
}

gboolean GtkShell::on_automation_message(WebKitUserContentManager*, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  GtkShell* self = e->shell;
  if (!jsc_value_is_object(value)) return FALSE;
  std::string op = text_member(value, "op").value_or("");
  if (op == "bare") {
    std::optional<std::string> answer;
    self->bridge_.receive(read_page_message(value), Caller{e->label, self->is_own_page(*e)},
                          [&answer](double, std::string envelope) { answer = std::move(envelope); });
    if (!answer) {
      webkit_script_message_reply_return_error_message(reply, "not answered within the call");
      return TRUE;
    }
    reply_with(reply, value, *answer);
    return TRUE;
  }
  if (op == "emit") {
    auto* run = new Emission{self, text_member(value, "name").value_or(""),
                             text_member(value, "payload").value_or(""), number_member(value, "count", 1)};
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1,
        +[](gpointer p) -> gboolean {
          auto* r = static_cast<Emission*>(p);
          for (long i = 0; i < kBurst && r->left > 0; ++i, --r->left) r->shell->emit(r->name, r->payload);
          return r->left > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        run, +[](gpointer p) { delete static_cast<Emission*>(p); });
    reply_with(reply, value, "ok");
    return TRUE;
  }
  if (op == "tick") {
    const gint64 now = g_get_monotonic_time();
    std::string kind = text_member(value, "kind").value_or("");
    JSCValue* end = jsc_value_object_get_property(value, "end");
    if (end && jsc_value_to_boolean(end) && tick_starts().count(kind))
      tick_gaps()[kind].push_back(now - tick_starts()[kind]);
    else
      tick_starts()[kind] = now;
    if (end) g_object_unref(end);
    reply_with(reply, value, "ok");
    return TRUE;
  }
  if (op == "ticks") {
    std::string out = "{";
    for (const auto& [kind, gaps] : tick_gaps()) {
      if (out.size() > 1) out += ",";
      out += "\"" + kind + "\":[";
      for (std::size_t i = 0; i < gaps.size(); ++i) out += (i ? "," : "") + std::to_string(gaps[i]);
      out += "]";
    }
    out += "}";
    tick_gaps().clear();
    tick_starts().clear();
    reply_with(reply, value, out);
    return TRUE;
  }
  if (op == "streams") {
    reply_with(reply, value, std::to_string(self->delivery_.streams()));
    return TRUE;
  }
  return FALSE;
}

}  // namespace ovix::platform::gtk
#endif
