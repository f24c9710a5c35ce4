// Test builds started with --automation only: a second message handler, "ovix_automation", for the
// benchmarks and tests of the page's bridge.
//   {op: "bare", cmd, id, args}        the call through the bridge, its answer in the message's own
//                                      reply whatever its size (the engine's bare reply, to compare)
//   {op: "emit", name, payload, count} `count` events through the shell's emit, a burst a loop turn
//   {op: "streams"}                    how many page streams are open
#if defined(OVIX_AUTOMATION)
#include <memory>
#include <optional>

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
  if (op == "streams") {
    reply_with(reply, value, std::to_string(self->delivery_.streams()));
    return TRUE;
  }
  return FALSE;
}

}  // namespace ovix::platform::gtk
#endif
