// Page calls and events: the shell client posts each call as a script message with a reply; the
// page delivery (platform/page_delivery.hpp) says what the reply carries and queues everything
// else on the page's stream (page_stream.cpp). What a call means is the bridge's business.
#include "platform/client_script.hpp"
#include "platform/linux/shell/gtk_shell.hpp"
#include "platform/linux/shell/page_message.hpp"

namespace ovix::platform::gtk {

namespace {

// A member of a message object, with its reference; null when there is none.
JSCValue* member(JSCValue* object, const char* name) {
  if (!object || !jsc_value_is_object(object)) return nullptr;
  JSCValue* v = jsc_value_object_get_property(object, name);
  if (v && (jsc_value_is_undefined(v) || jsc_value_is_null(v))) g_clear_object(&v);
  return v;
}

}  // namespace

std::optional<std::string> text_member(JSCValue* object, const char* name) {
  JSCValue* v = member(object, name);
  std::optional<std::string> out;
  if (v && jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    if (text) out = text;
    g_free(text);
  }
  if (v) g_object_unref(v);
  return out;
}

PageMessage read_page_message(JSCValue* value) {
  PageMessage m;
  if (JSCValue* id = member(value, "id")) {
    if (jsc_value_is_number(id)) m.id = jsc_value_to_double(id);
    g_object_unref(id);
  }
  m.cmd = text_member(value, "cmd");
  if (auto args = text_member(value, "args")) {
    m.args = std::move(*args);
  } else if (JSCValue* bad = member(value, "unwritable")) {
    m.unwritable =
        UnreadableArgument{text_member(bad, "key").value_or("args"), text_member(bad, "reason").value_or("")};
    g_object_unref(bad);
  }
  return m;
}

void reply_with(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& text) {
  // Made in the message's own context, and nothing of it kept: a value of another context, or a
  // context held across a slow command, breaks the engine.
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void GtkShell::attach_page_calls(WindowEntry& e) {
  WebKitUserScript* script =
      webkit_user_script_new(kClientScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(e.content, script);
  webkit_user_script_unref(script);
  g_signal_connect(e.content, "script-message-with-reply-received::ovix",
                   G_CALLBACK(&GtkShell::on_script_message), &e);
  webkit_user_content_manager_register_script_message_handler_with_reply(e.content, "ovix", nullptr);
#if defined(OVIX_AUTOMATION)
  if (automation_) attach_automation_hooks(e);
#endif
}

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  GtkShell* self = e->shell;
  std::string token = text_member(value, "tok").value_or("");
  reply_with(reply, value,
             self->delivery_.call(read_page_message(value), Caller{e->label, self->is_own_page(*e)}, token));
  return TRUE;
}

void GtkShell::deliver(const std::string& name, const std::string& payload) {
  // Remote pages never see our events.
  delivery_.event(name, payload, [this](const std::string& label) {
    auto it = windows_.find(label);
    return it != windows_.end() && is_own_page(*it->second);
  });
}

}  // namespace ovix::platform::gtk
